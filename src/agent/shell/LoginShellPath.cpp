/*
 * Finds the PATH a login shell sets up by running that shell in the background and reading what it
 * prints after a marker. A request is answered from the kept result, from the fallback soon after
 * a failure, or by the probe already running; otherwise it starts a new one. The blocking part
 * runs on a worker thread and touches no member, so the cached state belongs to the main thread
 * and needs no lock.
 */
#include "agent/shell/LoginShellPath.h"

#include "agent/shell/OutputPipe.h"
#include "agent/shell/ProcessGroupChild.h"
#include "agent/shell/UserShell.h"
#include "platform/async/WorkerPool.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

namespace halvern {

namespace {

using namespace std::chrono_literals;

// Bounds only the wait for the shell to exit. With 200 ms after SIGTERM and up to 500 ms for the
// end of output, a hanging shell holds the worker for about 8.7 s.
constexpr qint64 kProbeLimitMs = 8000;

// The shell's output, shared by the probe and the pipe's reader thread.
struct LoginPathCollector {
    std::mutex lock;
    std::condition_variable done;
    QByteArray data;
    bool finished = false;
};

} // namespace

LoginShellPath::LoginShellPath(Probe probe, const Clock &clock) : m_probe(std::move(probe)), m_clock(clock) {}

LoginShellPath &LoginShellPath::shared()
{
    // Left alive at exit: a probe may still be running on its thread.
    static auto *instance = new LoginShellPath();
    return *instance;
}

// The text is placed unescaped in a single-quoted printf format, so it must hold no quote, percent
// sign or backslash.
const QString &LoginShellPath::marker()
{
    static const QString text = QStringLiteral("__ZIROZEZOZ_EVUV__");
    return text;
}

const QString &LoginShellPath::fallbackPath()
{
    static const QString text = QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    return text;
}

LoginShellPath::Probe LoginShellPath::loginShellProbe()
{
    return [] { return collectLoginShellPath(userShellPath(), marker()); };
}

QCoro::Task<QString> LoginShellPath::path(CancelToken token)
{
    if (m_cached) {
        QString cached = *m_cached;
        co_return cached;
    }
    // A failure noted at 10000 ms gives the fallback up to 69999 ms; from 70000 ms on, a new probe
    // may start.
    if (m_lastFailureMs && m_clock.nowMs() - *m_lastFailureMs < retryAfterMs) {
        QString fallback = fallbackPath();
        co_return fallback;
    }
    // A local copy, because probeOnce() clears m_inFlight before the waiters get their result.
    std::optional<SharedTask<QString>> probe = m_inFlight;
    if (!probe) {
        // The work captures `this`, so the object must outlive a running probe even when every
        // caller has been cancelled.
        std::function<QCoro::Task<QString>()> work = [this] { return probeOnce(); };
        probe = SharedTask<QString>::start(std::move(work));
        // A probe can finish before start() returns; only a running one is shared.
        if (!probe->isDone())
            m_inFlight = probe;
    }
    QCoro::Task<QString> waiting = probe->result(token);
    QString result = co_await waiting;
    co_return result;
}

QCoro::Task<QString> LoginShellPath::probeOnce()
{
    // Copied so that the move below leaves m_probe usable for a retry.
    Probe probe = m_probe;
    QFuture<std::optional<QString>> future = QtConcurrent::run(&workerPool(), std::move(probe));
    const std::optional<QString> found = co_await future;
    // Every waiter shares this one outcome, so the state changes here, once.
    m_inFlight.reset();
    if (found) {
        m_cached = *found;
        m_lastFailureMs.reset();
        QString path = *found;
        co_return path;
    }
    // Taken after the probe has ended, so the retry delay does not include the time the shell
    // took.
    m_lastFailureMs = m_clock.nowMs();
    QString fallback = fallbackPath();
    co_return fallback;
}

std::optional<QString> LoginShellPath::collectLoginShellPath(const QString &shell, const QString &marker)
{
    std::shared_ptr<OutputPipe> pipe;
    try {
        pipe = OutputPipe::create();
    } catch (...) {
        return std::nullopt;
    }
    auto collector = std::make_shared<LoginPathCollector>();
    std::shared_ptr<ProcessGroupChild> child;
    try {
        // The handler shares ownership of the collector, because it runs on the pipe's reader
        // thread. An empty chunk means the end of output.
        pipe->startReading([collector](const QByteArray &chunk) {
            const std::lock_guard guard(collector->lock);
            if (!chunk.isEmpty()) {
                collector->data += chunk;
                return;
            }
            if (!collector->finished) {
                collector->finished = true;
                collector->done.notify_all();
            }
        });
        ChildLaunch launch;
        launch.executable = shell;
        // The shell prints the marker and its PATH with no line break between them.
        launch.arguments = QStringList{QStringLiteral("-ilc"),
                                     QStringLiteral("printf '") + marker + QStringLiteral("%s' \"$PATH\"")};
        launch.environment = QProcessEnvironment::systemEnvironment();
        launch.outputFd = pipe->writeFd();
        // Keeps what start-up files write to standard error out of the text that is searched for
        // the marker.
        launch.errorsToOutput = false;
        child = ProcessGroupChild::spawn(launch);
    } catch (...) {
        pipe->removeHandler();
        pipe->stopReading();
        return std::nullopt;
    }
    pipe->closeWriteEnd();

    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    while (!child->pollExit() && sinceLaunch.elapsed() < kProbeLimitMs)
        std::this_thread::sleep_for(50ms);
    if (!child->pollExit()) {
        // A start-up file waits or hangs: end the shell and whatever it started.
        child->signalGroup(SIGTERM);
        std::this_thread::sleep_for(200ms);
        if (!child->pollExit())
            child->signalGroup(SIGKILL);
        child->reapInBackground();
    }

    QByteArray output;
    {
        // The shell's exit does not mean its output has been read to the end, and a background
        // process from a start-up file may hold the pipe open. The wait is therefore bounded, and
        // whatever has arrived by then is used. The lock must be free again before
        // removeHandler(): the handler takes it while the pipe's own mutex is held, so the reverse
        // order could deadlock.
        std::unique_lock guard(collector->lock);
        collector->done.wait_for(guard, 500ms, [&] { return collector->finished; });
    }
    pipe->removeHandler();
    pipe->stopReading();
    {
        const std::lock_guard guard(collector->lock);
        output = collector->data;
    }
    // Also reached after a timeout: a shell that printed its PATH and then hung still gives a
    // result.
    return extractMarkedPath(QString::fromUtf8(output), marker);
}

std::optional<QString> LoginShellPath::extractMarkedPath(const QString &output, const QString &marker)
{
    const qsizetype at = output.lastIndexOf(marker);
    if (marker.isEmpty() || at < 0)
        return std::nullopt;
    // Start-up files may print anything before, even the marker itself: the last one counts.
    const QString after = output.mid(at + marker.size()).trimmed();
    // With M as the marker, "hello\nM/usr/bin:/bin\nbye" gives "/usr/bin:/bin"; text printed after
    // that line is ignored.
    const QStringList lines = after.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    return lines.first();
}

} // namespace halvern
