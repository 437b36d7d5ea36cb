/*
 * Runs one shell command as a coroutine and turns its exit and output into the result text. The
 * pipe's reader fills a collector while the coroutine polls the child and ends the process group
 * on a time-out or a cancellation. The output then gets a short grace period to close, and a pipe
 * that is still open goes to a background drain. The pipe is settled one way or the other before
 * the snapshot is taken or Cancelled is thrown.
 */
#include "agent/shell/ShellCommand.h"

#include "agent/codetools/ToolArguments.h"
#include "agent/shell/OutputCollector.h"
#include "agent/shell/OutputPipe.h"
#include "agent/shell/ProcessGroupChild.h"
#include "agent/shell/ShellOutput.h"
#include "agent/shell/ShellSleep.h"
#include "platform/async/Time.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>

namespace halvern {

namespace {
constexpr int kDefaultTimeout = 120;
constexpr int kMaxTimeout = 600;
constexpr int kPollMs = 100;
// After the shell ends, how long (in 50 ms steps) its output may take to close.
constexpr int kDrainWaits = 10;

QProcessEnvironment commandEnvironment(const QString &path)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), path);
    environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    return environment;
}
} // namespace

int shellTimeoutSeconds(const nlohmann::json &arguments)
{
    const std::optional<qint64> asked = CodeTools::integerArgument(arguments, "timeout_seconds");
    if (!asked)
        return kDefaultTimeout;
    if (*asked <= 1)
        return 1;
    // Capped in 64 bits before the cast, so a huge number cannot wrap: 5000 gives 600 and 90 stays
    // 90, while 0 or -7 has already returned 1.
    return int(std::min<qint64>(*asked, kMaxTimeout));
}

// The request is taken by value because the coroutine frame must own it across suspensions.
QCoro::Task<QString> runShellCommand(ShellRequest request, CancelToken token)
{
    const std::shared_ptr<OutputPipe> pipe = OutputPipe::create();
    const auto collector = std::make_shared<OutputCollector>();
    // Reading starts before the spawn, so early output cannot fill the pipe and block the command.
    pipe->startReading(OutputCollector::handlerFor(collector));

    // Monotonic, so a change of the system clock neither cuts a command short nor lets it run on.
    QElapsedTimer started;
    started.start();

    ChildLaunch launch;
    launch.executable = request.shell;
    launch.arguments = QStringList{QStringLiteral("-lc"), request.command};
    launch.environment = commandEnvironment(request.path);
    launch.directory = request.directory;
    launch.outputFd = pipe->writeFd();
    std::shared_ptr<ProcessGroupChild> child;
    try {
        child = ProcessGroupChild::spawn(launch);
    } catch (...) {
        pipe->removeHandler();
        throw;
    }
    // End of output arrives once the last process of the command closes its copy.
    pipe->closeWriteEnd();

    const qint64 timeoutMs = qint64(request.timeoutSeconds) * 1000;
    bool timedOut = false;
    bool terminate = false;
    // The exit is checked first, so a command that has ended by the time its limit passes still
    // reports its exit code.
    while (!child->pollExit()) {
        if (token.isCancelled()) {
            terminate = true;
            break;
        }
        if (started.elapsed() > timeoutMs) {
            timedOut = terminate = true;
            break;
        }
        // co_await is not allowed in a catch handler, so the cancellation is only noted there and
        // the group is ended after the loop.
        bool interrupted = false;
        try {
            QCoro::Task<> nap = sleepFor(std::chrono::milliseconds(kPollMs), token);
            co_await nap;
        } catch (const Cancelled &) {
            interrupted = true;
        }
        if (interrupted) {
            terminate = true;
            break;
        }
    }
    if (terminate) {
        QCoro::Task<> ending = child->terminateGroup();
        co_await ending;
    }

    for (int waits = 0; waits < kDrainWaits; ++waits) {
        {
            // The guard's scope closes before the nap; otherwise the lock would stay held while
            // the coroutine is suspended.
            const std::lock_guard guard(collector->lock);
            if (collector->finished())
                break;
        }
        QCoro::Task<> nap = sleepMilliseconds(50);
        co_await nap;
    }
    bool finished = false;
    {
        // Asked again because the output may have ended during the last nap.
        const std::lock_guard guard(collector->lock);
        finished = collector->finished();
    }
    if (finished)
        pipe->removeHandler();
    else
        drainInBackground(pipe, child->pid()); // background processes still hold the output

    // Thrown only now, so a cancelled call has also ended its processes and settled its pipe.
    if (token.isCancelled())
        throw Cancelled();

    std::optional<OutputCollector::Snapshot> snapshot;
    {
        // Only the snapshot needs the lock; the slower formatting runs without it.
        const std::lock_guard guard(collector->lock);
        snapshot.emplace(collector->snapshot());
    }
    const QString output = formatShellOutput(snapshot->head, snapshot->tail, snapshot->dropped);
    const QString firstLine = timedOut
        ? QStringLiteral("Timed out after ") + QString::number(request.timeoutSeconds) + QStringLiteral(" s")
        : QStringLiteral("Exit code ") + QString::number(child->pollExit().value_or(-1));
    QString result = firstLine + QLatin1Char('\n') + (output.isEmpty() ? QStringLiteral("(no output)") : output);
    co_return result;
}

} // namespace halvern
