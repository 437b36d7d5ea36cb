#pragma once

#include "platform/async/CancelToken.h"
#include "platform/async/SharedTask.h"
#include "platform/async/Time.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace halvern {

// The PATH of the user's login shell. An application started from the desktop misses what
// the shell's start-up files add to PATH, so the shell tool and stdio MCP servers use this
// one. The first call runs the login shell once (every caller arriving meanwhile shares that
// run); a found PATH is kept for the rest of the process. A failed probe gives the fallback
// PATH, and no new probe is made for 60 seconds. Main thread only.
class LoginShellPath {
public:
    // Runs the probe, blocking, on a background thread; returns the PATH or nothing.
    using Probe = std::function<std::optional<QString>()>;

    explicit LoginShellPath(Probe probe = loginShellProbe(), const Clock &clock = SystemClock::shared());
    LoginShellPath(const LoginShellPath &) = delete;
    LoginShellPath &operator=(const LoginShellPath &) = delete;

    // The instance the whole application shares; never destroyed.
    static LoginShellPath &shared();

    // The PATH to use; never fails. A cancelled caller stops waiting (Cancelled) while the
    // probe goes on for the others.
    QCoro::Task<QString> path(CancelToken token = {});

    static const QString &marker();
    static const QString &fallbackPath();
    static constexpr qint64 retryAfterMs = 60000;

    // Probes the shell userShellPath() names when it runs.
    static Probe loginShellProbe();
    // Runs `shell` as an interactive login shell that prints `marker` and its PATH; kills it
    // (with its process group) when it has not finished after 8 seconds. Blocks; never call
    // it on the main thread.
    static std::optional<QString> collectLoginShellPath(const QString &shell, const QString &marker);
    // What the shell printed on the first line after the last `marker`, trimmed; nothing when
    // the marker is missing or only white space follows it.
    static std::optional<QString> extractMarkedPath(const QString &output, const QString &marker);

private:
    QCoro::Task<QString> probeOnce();

    Probe m_probe;
    const Clock &m_clock;
    std::optional<QString> m_cached;
    std::optional<qint64> m_lastFailureMs;
    std::optional<SharedTask<QString>> m_inFlight;
};

} // namespace halvern
