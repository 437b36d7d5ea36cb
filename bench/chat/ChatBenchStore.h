#pragma once

#include <QString>

#include <optional>

namespace halvern::bench {

// The store of the benchmarks that drive the real application's chat: filled through the
// store's own code in the HOME the calling process was started with, read back from outside
// while the application runs.
inline const QString chatBenchTitle = QStringLiteral("Benchmark conversation");

// Fills the local space's store: a loopback provider at `providerURL` (its key in the keychain),
// 30 short conversations for the sidebar and the newest one, titled chatBenchTitle, with
// `messages` past messages; the welcome gate skipped. 0 on success.
int seedChatStore(int messages, const QString &providerURL);

// The content of the newest assistant message of the conversation titled `title` in the store
// below `home`, read with a read-only connection (the application may be writing it); none when
// there is no store, no such conversation or no reply yet.
std::optional<QString> storedReply(const QString &home, const QString &title);

// Takes out of the preferences below `home` which conversation the window had open, so that the
// next start shows none until one is clicked; false when the preferences cannot be rewritten.
bool forgetOpenConversation(const QString &home);

// Copies the folder `from` with everything in it to `to` (made); false at the first failure.
bool copyFolder(const QString &from, const QString &to);

} // namespace halvern::bench
