/*
 * Carries a process's output through a pipe to a handler called on a detached reader thread. The
 * pipe object and the thread share one Reader, whose mutex guards the handler and the ended flag;
 * its descriptors close when both have let go. An empty chunk tells the handler that the output
 * ended, while a requested stop ends the thread without that call.
 */
#include "agent/shell/OutputPipe.h"

#include "agent/core/AgentToolError.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace halvern {

namespace {
constexpr qsizetype kReadSize = 65536;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

// Shared by the pipe object and its reader thread, so either may end first.
struct OutputPipe::Reader {
    Reader(int readFd, int wakeFd) : readFd(readFd), wakeFd(wakeFd) {}
    ~Reader()
    {
        ::close(readFd);
        ::close(wakeFd);
    }

    void run()
    {
        QByteArray buffer(kReadSize, Qt::Uninitialized);
        for (;;) {
            // The second descriptor lets stopReading() wake a poll that would otherwise wait for
            // output without limit.
            pollfd fds[2] = {{readFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                deliver(QByteArray());
                return;
            }
            // Checked before reading, so output still in the pipe at a stop is dropped.
            if (stopping.load()) {
                const std::lock_guard lock(mutex);
                ended = true;
                handler = nullptr;
                return;
            }
            // Tests for any event, not just POLLIN: a closed write end may report only POLLHUP,
            // and the read below then returns 0 and ends the loop.
            if (fds[0].revents == 0)
                continue;
            const ssize_t got = ::read(readFd, buffer.data(), size_t(buffer.size()));
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                deliver(QByteArray());
                return;
            }
            // Copies the bytes, so a handler may keep the chunk while the buffer is reused.
            deliver(QByteArray(buffer.constData(), got));
        }
    }

    void deliver(const QByteArray &chunk)
    {
        // Held during the handler's call, so once removeHandler() or replaceHandler() returns, the
        // old handler is not running. A handler must not call either of them, or hasEnded(), on
        // its own pipe: the mutex is not recursive.
        const std::lock_guard lock(mutex);
        if (handler)
            handler(chunk);
        if (chunk.isEmpty()) {
            ended = true;
            handler = nullptr;
        }
    }

    const int readFd;
    const int wakeFd;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    Handler handler;
    bool ended = false;
};

OutputPipe::OutputPipe(int readFd, int writeFd, int wakeFd)
    : m_reader(std::make_shared<Reader>(readFd, wakeFd)), m_writeFd(writeFd)
{
}

std::shared_ptr<OutputPipe> OutputPipe::create()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw AgentToolError(QStringLiteral("Cannot create a pipe: ") + systemText(errno));
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        // Saved first, because the close calls may change errno.
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw AgentToolError(QStringLiteral("Cannot create a pipe: ") + systemText(error));
    }
    return std::shared_ptr<OutputPipe>(new OutputPipe(fds[0], fds[1], wakeFd));
}

OutputPipe::~OutputPipe()
{
    stopReading();
    closeWriteEnd();
}

// The application's own copy must be closed once the child has its own, or the reader never sees
// the end of output. Repeated calls do nothing.
void OutputPipe::closeWriteEnd()
{
    if (m_writeFd >= 0)
        ::close(m_writeFd); // a failure leaves nothing to undo
    m_writeFd = -1;
}

void OutputPipe::startReading(Handler handler)
{
    {
        const std::lock_guard lock(m_reader->mutex);
        // Set before the thread starts, so the first chunk already has a handler.
        m_reader->handler = std::move(handler);
    }
    try {
        std::thread([reader = m_reader] { reader->run(); }).detach();
    } catch (const std::system_error &error) {
        const std::lock_guard lock(m_reader->mutex);
        m_reader->handler = nullptr;
        // With no thread to reach the end, this makes hasEnded() true and replaceHandler() refuse.
        m_reader->ended = true;
        throw AgentToolError(QStringLiteral("Cannot read the output: ") + QString::fromLocal8Bit(error.what()));
    }
}

bool OutputPipe::replaceHandler(Handler handler)
{
    const std::lock_guard lock(m_reader->mutex);
    // A handler installed after the end would never get its empty chunk, so the caller is told by
    // false and must finish by itself.
    if (m_reader->ended)
        return false;
    m_reader->handler = std::move(handler);
    return true;
}

void OutputPipe::removeHandler()
{
    const std::lock_guard lock(m_reader->mutex);
    m_reader->handler = nullptr;
}

void OutputPipe::stopReading()
{
    // No lock: a handler may drop the last pipe object from its own call.
    if (m_reader->stopping.exchange(true))
        return;
    // The flag is set before this write, so the woken thread is sure to see it. The thread ends on
    // its own time, and hasEnded() may still be false when this returns.
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_reader->wakeFd, &one, sizeof one);
}

bool OutputPipe::hasEnded() const
{
    const std::lock_guard lock(m_reader->mutex);
    return m_reader->ended;
}

} // namespace halvern
