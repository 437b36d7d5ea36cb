#pragma once

// What the single-instance tests share: environment variables set for a while, and processes of
// another user (for a test run as root) that reach the hand-over socket with plain system calls.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QTest>

#include <csignal>
#include <functional>

#include "ScopedVariable.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvern::test {


// Sockets of the test's instances below `base` instead of the runtime folder, as on a system
// without XDG_RUNTIME_DIR: a shared folder that every user may write to.
class SocketsBelow {
public:
    explicit SocketsBelow(const QString &base)
        : m_runtime("XDG_RUNTIME_DIR", QString()), m_temp("TMPDIR", base)
    {
    }

private:
    ScopedVariable m_runtime;
    ScopedVariable m_temp;
};

inline constexpr uid_t nobody = 65534;

// A child process (of the user nobody, when asked) running `body` with the write end of a pipe
// back to the test. The body may use plain system calls only (the test process has threads).
// Killed by its id when the object ends.
class ForkedProcess {
public:
    enum class As { thisUser, nobody };

    explicit ForkedProcess(As user, const std::function<void(int toTest)> &body)
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(pipeFds[0]);
            if (user == As::nobody && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
                ::_exit(3);
            body(pipeFds[1]);
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        m_fromChild = pipeFds[0];
        ::fcntl(m_fromChild, F_SETFL, O_NONBLOCK);
    }
    ~ForkedProcess() { end(); }
    ForkedProcess(const ForkedProcess &) = delete;
    ForkedProcess &operator=(const ForkedProcess &) = delete;

    bool started() const { return m_pid > 0; }

    void end()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_fromChild >= 0)
            ::close(m_fromChild);
        m_fromChild = -1;
    }

    // What the child wrote until it closed its end (or, with `untilLine`, until a whole line),
    // while this thread's events go on; false when that had not come within `timeoutMs`.
    bool read(QByteArray *said, int timeoutMs = 10000, bool untilLine = false)
    {
        return QTest::qWaitFor(
            [&] {
                char buffer[256];
                for (;;) {
                    const ssize_t got = ::read(m_fromChild, buffer, sizeof buffer);
                    if (got > 0)
                        said->append(buffer, got);
                    else
                        return got == 0 || (untilLine && said->contains('\n'));
                }
            },
            timeoutMs);
    }

private:
    pid_t m_pid = -1;
    int m_fromChild = -1;
};

// The address of the local socket at `path`, for plain system calls.
inline sockaddr_un socketAddress(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    qstrncpy(address.sun_path, name.constData(), sizeof address.sun_path);
    return address;
}

// Writes all of `size` bytes, or fewer when the other end has gone.
inline void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote <= 0)
            return;
        data += wrote;
        size -= size_t(wrote);
    }
}

} // namespace halvern::test
