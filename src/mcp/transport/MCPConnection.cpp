/*
 * Runs a child process and exchanges newline-ended JSON with it. request() files a waiter in
 * m_pending under a fresh id and writes the line; readOutput() cuts the output into lines, and
 * handleLine() either answers a server message or passes a response to handleResponse(). The
 * answer, the timeout and the process's end each take the entry out of m_pending before completing
 * it, so whichever comes later finds nothing. start() has to come first, as requests fail unless
 * the process is running; after stop() output is ignored and the exit goes unreported.
 */
#include "mcp/transport/MCPConnection.h"

#include "mcp/transport/JsonRpc.h"
#include "mcp/transport/MCPError.h"

#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

namespace halvern {

MCPConnection::MCPConnection(QString executable, QStringList arguments, QHash<QString, QString> environment)
    : m_executable(std::move(executable)), m_arguments(std::move(arguments)), m_environment(std::move(environment))
{
}

MCPConnection::~MCPConnection()
{
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        signalGroup(SIGKILL);
        m_process.waitForFinished(1000);
    }
}

void MCPConnection::start(std::function<void(QString)> onExit)
{
    m_onExit = std::move(onExit);
    QProcessEnvironment env;
    for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it)
        env.insert(it.key(), it.value());
    m_process.setProgram(m_executable);
    m_process.setArguments(m_arguments);
    m_process.setProcessEnvironment(env);
    // A group of its own, so a stop reaches the helpers the server spawned too.
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &MCPConnection::readOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this, &MCPConnection::readError);
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus) { processFinished(exitCode); });
    m_process.start(QIODevice::ReadWrite);
    if (!m_process.waitForStarted(10000)) {
        // The reason is read before kill() and the wait, which may change the error. Disconnecting
        // keeps processFinished() from also reporting this failure through `onExit`.
        const QString reason = m_process.errorString();
        m_process.disconnect(this);
        m_process.kill();
        m_process.waitForFinished(1000);
        throw FileSystemError(m_executable, reason);
    }
    // The child leads its own group, so this number names the group too. It stays 0 after a failed
    // start, and signalGroup() then does nothing.
    m_pid = m_process.processId();
}

bool MCPConnection::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

qint64 MCPConnection::processId() const
{
    return m_pid;
}

// A negative pid makes kill() address a whole process group. Without the guard, an m_pid of 0
// would signal our own group, this application included.
void MCPConnection::signalGroup(int signal) const
{
    if (m_pid > 0)
        ::kill(pid_t(-m_pid), signal);
}

QCoro::Task<QByteArray> MCPConnection::request(QString method, nlohmann::json params, double timeoutSeconds,
                                               CancelToken token)
{
    // Keeps the connection alive while the caller waits, whoever drops it meanwhile.
    const std::shared_ptr<MCPConnection> self = weak_from_this().lock();
    const qint64 id = m_nextID++;
    // Serialized before the waiter is registered: params that JSON cannot carry throw here and
    // leave no entry behind.
    const QByteArray line = jsonrpc::serialize(jsonrpc::requestObject(id, method, params)) + '\n';
    OneShot<QByteArray> waiter;
    m_pending.insert(id, waiter);
    if (token.isCancelled()) {
        m_pending.remove(id);
        throw Cancelled();
    }
    if (m_stopped || m_process.state() != QProcess::Running || m_process.write(line) != line.size()) {
        m_pending.remove(id);
        throw MCPError::exited(exitedText());
    }
    // A negative timeout becomes 0, and the cap of 2,000,000,000 ms still fits an int; 30 s gives
    // 30000.
    const int timeoutMs = int(qBound(0.0, timeoutSeconds * 1000.0, 2.0e9));
    // Bound to `this`, so it cannot fire once the connection is destroyed. An answer does not stop
    // the timer; it later finds the id gone and returns.
    QTimer::singleShot(timeoutMs, this, [this, id] {
        if (!m_pending.contains(id))
            return;
        OneShot<QByteArray> late = m_pending.take(id);
        late.fail(std::make_exception_ptr(MCPError::timeout()));
        notify(QStringLiteral("notifications/cancelled"), { { "requestId", id }, { "reason", "timeout" } });
    });

    bool cancelled = false;
    QByteArray result;
    try {
        result = co_await waiter.wait(token);
    } catch (const Cancelled &) {
        cancelled = true;
    }
    if (cancelled) {
        // An entry still present means the server has not answered, so it is told to give up the
        // work. If the answer or the timeout took the entry first, there is nothing left to
        // cancel.
        if (m_pending.contains(id)) {
            m_pending.remove(id);
            notify(QStringLiteral("notifications/cancelled"), { { "requestId", id }, { "reason", "cancelled" } });
        }
        throw Cancelled();
    }
    co_return result;
}

// Must not throw: the timeout timer calls it too, where no caller could catch the exception.
void MCPConnection::notify(const QString &method, const nlohmann::json &params)
{
    try {
        writeMessage(jsonrpc::notificationObject(method, params));
    } catch (...) {
        // A notification that cannot be delivered is dropped.
    }
}

void MCPConnection::writeMessage(const nlohmann::json &message)
{
    const QByteArray line = jsonrpc::serialize(message) + '\n';
    if (m_stopped || m_process.state() != QProcess::Running || m_process.write(line) != line.size())
        throw MCPError::exited(exitedText());
}

QString MCPConnection::exitedText() const
{
    const QString tail = m_stderrTail.trimmed();
    return tail.isEmpty() ? QStringLiteral("process exited") : tail;
}

void MCPConnection::readOutput()
{
    // Completing a waiter may let go of the last outside reference; this one keeps the object
    // alive until the loop ends.
    const std::shared_ptr<MCPConnection> self = weak_from_this().lock();
    m_buffer.append(m_process.readAllStandardOutput());
    QList<QByteArray> lines;
    // With "ab", a line feed and "cd" buffered, "ab" is taken, `start` becomes 3, and "cd" stays
    // with m_scanned at 2. If "e" and a line feed follow, the search starts at index 2 and yields
    // "cde".
    qsizetype start = 0;
    // Bytes before m_scanned hold no line feed: a long line is scanned once, not per chunk.
    for (qsizetype nl = m_buffer.indexOf('\n', m_scanned); nl >= 0; nl = m_buffer.indexOf('\n', start)) {
        lines.append(m_buffer.mid(start, nl - start));
        start = nl + 1;
    }
    m_buffer.remove(0, start);
    m_scanned = m_buffer.size();
    // Only the unfinished remainder is measured; complete lines from the same chunk are still
    // handled below.
    if (m_buffer.size() > m_maxLineBytes) {
        // A line without end would grow without bound: the server is broken, end it.
        m_buffer.clear();
        m_scanned = 0;
        m_brokenText = QStringLiteral("the server wrote an output line longer than %1 bytes").arg(m_maxLineBytes);
        disconnect(&m_process, &QProcess::readyReadStandardOutput, this, nullptr);
        signalGroup(SIGKILL);
    }
    for (const QByteArray &line : lines) {
        if (m_stopped)
            return;
        handleLine(line);
    }
}

void MCPConnection::handleLine(const QByteArray &line)
{
    const std::optional<nlohmann::json> parsed = jsonrpc::parse(line);
    if (!parsed || !parsed->is_object())
        return;
    const nlohmann::json &message = *parsed;
    // Tested before the id: a server request carries an id from the server's own numbering, which
    // may equal one of ours.
    if (jsonrpc::isServerMessage(message)) {
        if (const std::optional<nlohmann::json> reply = jsonrpc::replyToServer(message)) {
            try {
                writeMessage(*reply);
            } catch (...) {
            }
        }
        return;
    }
    if (jsonrpc::hasId(message) && (message.contains("result") || message.contains("error")))
        handleResponse(message);
}

void MCPConnection::handleResponse(const nlohmann::json &message)
{
    // The id must be a number here: the text "7" does not settle request 7. Ids no longer waited
    // for, as after a timeout, are dropped.
    const std::optional<qint64> id = jsonrpc::integralId(message["id"]);
    if (!id || !m_pending.contains(*id))
        return;
    OneShot<QByteArray> waiter = m_pending.take(*id);
    try {
        waiter.set(jsonrpc::resultOf(message));
    } catch (...) {
        waiter.fail(std::current_exception());
    }
}

void MCPConnection::readError()
{
    const QByteArray chunk = m_process.readAllStandardError();
    if (chunk.isEmpty())
        return;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(chunk);
    if (decoder.hasError())
        return;
    m_stderrTail.append(text);
    if (m_stderrTail.size() > stderrTailChars)
        m_stderrTail = m_stderrTail.right(stderrTailChars);
}

void MCPConnection::processFinished(int exitCode)
{
    const std::shared_ptr<MCPConnection> self = weak_from_this().lock();
    // What the server wrote last may explain its exit.
    if (!m_stopped)
        readError();
    QHash<qint64, OneShot<QByteArray>> pending;
    // Emptied before any waiter fails, so a caller that resumes and touches m_pending does not
    // change the table being walked.
    pending.swap(m_pending);
    QString text = m_brokenText.value_or(m_stderrTail.trimmed());
    if (text.isEmpty())
        text = QStringLiteral("exit code %1").arg(exitCode);
    // Helpers the server left behind go with it.
    signalGroup(SIGTERM);
    for (OneShot<QByteArray> &waiter : pending)
        waiter.fail(std::make_exception_ptr(MCPError::exited(text)));
    if (!m_stopped && m_onExit)
        m_onExit(text);
}

void MCPConnection::stop(std::optional<double> graceSeconds)
{
    // Set first, so new requests fail and processFinished() skips `onExit` even when the exit is
    // noticed during the wait below.
    m_stopped = true;
    disconnect(&m_process, &QProcess::readyReadStandardOutput, this, nullptr);
    disconnect(&m_process, &QProcess::readyReadStandardError, this, nullptr);
    m_process.closeWriteChannel();
    if (m_process.state() == QProcess::NotRunning)
        return;
    signalGroup(SIGTERM);
    if (!graceSeconds) {
        // The connection stays alive until the check, so its exit is still reaped and reported.
        const std::shared_ptr<MCPConnection> self = weak_from_this().lock();
        const qint64 pid = m_pid;
        QTimer::singleShot(2000, [self, pid] {
            if (pid > 0)
                ::kill(pid_t(-pid), SIGKILL);
        });
        return;
    }
    // Blocks the thread for the grace at most: 1.5 gives 1500 ms, a negative value no wait.
    // QProcess can emit finished() inside this call, so pending requests may fail before stop()
    // returns.
    m_process.waitForFinished(int(qMax(0.0, *graceSeconds) * 1000));
    // Whatever is left of the group, the leader included, ends now.
    signalGroup(SIGKILL);
}

} // namespace halvern
