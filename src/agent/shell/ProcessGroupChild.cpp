#include "agent/shell/ProcessGroupChild.h"

#include "agent/core/AgentToolError.h"
#include "agent/shell/CallKeeper.h"
#include "agent/shell/ShellSleep.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvern {

namespace {

// Null-terminated vectors of C strings that live as long as this object.
class CStrings {
public:
    explicit CStrings(const QStringList &texts)
    {
        m_storage.reserve(size_t(texts.size()));
        for (const QString &text : texts)
            m_storage.push_back(QFile::encodeName(text));
        for (QByteArray &bytes : m_storage)
            m_pointers.push_back(bytes.data());
        m_pointers.push_back(nullptr);
    }
    char *const *data() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char *> m_pointers;
};

// Waits for `pid` on a thread of its own; `done` receives the decoded status.
template<typename Done>
void waitOnOwnThread(pid_t pid, Done done)
{
    auto wait = [pid, done = std::move(done)]() mutable {
        int raw = 0;
        pid_t got;
        do {
            got = ::waitpid(pid, &raw, 0);
        } while (got < 0 && errno == EINTR);
        done(got == pid ? decodeWaitStatus(raw) : -1);
    };
    try {
        std::thread(std::move(wait)).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the child stays a zombie until the application ends.
    }
}

} // namespace

bool processGroupIsGone(pid_t group)
{
    if (::kill(-group, 0) != 0)
        return true;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool live = false;
    while (const dirent *entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const QByteArray path = QByteArray("/proc/") + entry->d_name + "/stat";
        char buffer[512];
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (got <= 0)
            continue;
        buffer[got] = '\0';
        // "pid (name) state ppid pgrp …"; the name may hold anything, so parse after its last ')'.
        const char *close = std::strrchr(buffer, ')');
        char state = 0;
        int parent = 0;
        int processGroup = 0;
        if (!close || std::sscanf(close + 1, " %c %d %d", &state, &parent, &processGroup) != 3)
            continue;
        if (processGroup == group && state != 'Z' && state != 'X') {
            live = true;
            break;
        }
    }
    ::closedir(proc);
    return !live;
}

int decodeWaitStatus(int raw)
{
    if ((raw & 0x7f) != 0)
        return 128 + (raw & 0x7f);
    return (raw >> 8) & 0xff;
}

std::shared_ptr<ProcessGroupChild> ProcessGroupChild::spawn(const ChildLaunch &launch)
{
    // Everything the keeper needs is made here: after the fork it may only make system calls.
    const QByteArray directory = QFile::encodeName(launch.directory);
    CStrings argv(QStringList{launch.executable} + launch.arguments);
    CStrings envp(launch.environment.toStringList());
    const QByteArray path = QFile::encodeName(launch.executable);
    int reportPipe[2];
    if (::pipe2(reportPipe, O_CLOEXEC) != 0)
        throw AgentToolError(QStringLiteral("Cannot start ") + launch.executable + QStringLiteral(": ")
                             + QString::fromLocal8Bit(std::strerror(errno)));
    KeeperPlan plan;
    plan.path = path.constData();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.directory = directory.constData();
    plan.outputFd = launch.outputFd;
    plan.errorsToOutput = launch.errorsToOutput;
    plan.reportFd = reportPipe[1];
    const pid_t keeper = startKeeper(plan);
    const int forkError = errno;
    ::close(reportPipe[1]);

    // The keeper reports the program's pid, the program (or the keeper) a failed start; the
    // pipe ends when both are done with it.
    pid_t program = -1;
    int error = keeper < 0 ? forkError : 0;
    if (keeper > 0) {
        KeeperReport record;
        for (;;) {
            const ssize_t got = ::read(reportPipe[0], &record, sizeof record);
            if (got < 0 && errno == EINTR)
                continue;
            if (got != ssize_t(sizeof record))
                break;
            if (record.kind == KeeperReport::ProgramStarted)
                program = pid_t(record.value);
            else if (record.kind == KeeperReport::StartFailed)
                error = record.value;
        }
        if (program <= 0 && !error)
            error = ECHILD;
    }
    ::close(reportPipe[0]);
    if (error != 0) {
        if (keeper > 0) {
            // It exits as soon as it has collected the program.
            int raw = 0;
            while (::waitpid(keeper, &raw, 0) < 0 && errno == EINTR) {
            }
        }
        // A working directory that cannot be entered fails the same way as a missing program;
        // name it, so the message does not blame the program.
        struct stat folder {};
        const bool badDirectory = !directory.isEmpty()
            && (::stat(directory.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)
                || ::access(directory.constData(), X_OK) != 0);
        throw AgentToolError(QStringLiteral("Cannot start ") + launch.executable + QStringLiteral(": ")
                             + (badDirectory ? launch.directory + QStringLiteral(": ") : QString())
                             + QString::fromLocal8Bit(std::strerror(error)));
    }
    return std::shared_ptr<ProcessGroupChild>(new ProcessGroupChild(program, keeper));
}

ProcessGroupChild::~ProcessGroupChild()
{
    const std::lock_guard lock(m_lock);
    if (m_status || m_reaping)
        return;
    // The keeper hears first: told of the ending before the program dies, it ends the
    // descendants that left the group instead of leaving with the program.
    ::kill(m_keeper, SIGUSR1);
    ::kill(-m_pid, SIGKILL);
    waitOnOwnThread(m_keeper, [](int) {});
}

std::optional<int> ProcessGroupChild::pollExit()
{
    const std::lock_guard lock(m_lock);
    // Once the reaper waits, a second waitpid here would only see "no such child".
    if (m_status || m_reaping)
        return m_status;
    int raw = 0;
    const pid_t got = ::waitpid(m_keeper, &raw, WNOHANG);
    if (got == m_keeper)
        m_status = decodeWaitStatus(raw);
    else if (got < 0 && errno != EINTR)
        m_status = -1;
    return m_status;
}

void ProcessGroupChild::signalGroup(int signal) const
{
    ::kill(-m_pid, signal);
}

void ProcessGroupChild::signalKeeper(int signal)
{
    // Until it is waited for, its pid cannot belong to another process.
    const std::lock_guard lock(m_lock);
    if (!m_status)
        ::kill(m_keeper, signal);
}


QCoro::Task<> ProcessGroupChild::terminateGroup()
{
    auto self = shared_from_this(); // stays alive while suspended
    // Once the group is gone the child is at most a zombie; the reaper collects it at once.
    // The keeper exits once the program and every descendant it adopted are gone.
    const auto gone = [this] {
        if (!pollExit() || !isGroupGone())
            return false;
        reapInBackground();
        return true;
    };
    // The keeper first (see the destructor): a keeper that sees the program end before it
    // hears of the ending leaves at once, and the detached descendants would outlive the call.
    signalKeeper(SIGTERM);
    signalGroup(SIGTERM);
    if (gone())
        co_return;
    for (int waits = 1;; ++waits) {
        QCoro::Task<> nap = sleepMilliseconds(100);
        co_await nap;
        if (waits == 20)
            break;
        if (gone())
            co_return;
    }
    signalKeeper(SIGUSR1);
    signalGroup(SIGKILL);
    if (gone())
        co_return;
    for (int waits = 1;; ++waits) {
        QCoro::Task<> nap = sleepMilliseconds(50);
        co_await nap;
        if (waits == 10) {
            reapInBackground();
            co_return;
        }
        if (gone())
            co_return;
    }
}

void ProcessGroupChild::reapInBackground()
{
    if (pollExit())
        return;
    const std::lock_guard lock(m_lock);
    if (m_reaping)
        return;
    m_reaping = true;
    std::weak_ptr<ProcessGroupChild> weak = weak_from_this();
    waitOnOwnThread(m_keeper, [weak](int status) {
        if (auto child = weak.lock()) {
            const std::lock_guard lock(child->m_lock);
            if (!child->m_status)
                child->m_status = status;
        }
    });
}

} // namespace halvern
