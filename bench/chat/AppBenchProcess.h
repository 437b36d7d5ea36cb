#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace halvern::bench {

// What the benchmarks that start the real application share: the keyring session the whole run
// needs, the helper run of the benchmark itself that fills the store (in a home of its own, as
// the tests' privateHome lays it out), and the memory the application holds.

// The provider's key lives in the Secret Service: outside a private session bus with an unlocked
// keyring, runs the benchmark again inside one and gives its exit code; none when already inside.
std::optional<int> rerunInPrivateKeyring(const QStringList &args, const char *name);

// For the helper run ("<bench> --seed <home> <messages> <provider URL>"): fills the store under
// the application's names and gives the exit code; none for any other run.
std::optional<int> seedIfAsked(const QStringList &args);

// Runs the benchmark's own helper to fill the store below `home` with `messages` past messages
// and a loopback provider at `providerURL`; false when it failed.
bool fillStore(const QString &home, int messages, const QString &providerURL);

// The resident memory of process `pid` in MB; 0 when unknown.
double residentMegabytes(qint64 pid);

} // namespace halvern::bench
