#include "agent/shell/ProcessGroupChild.h"

#include "agent/core/AgentToolError.h"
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
#include <spawn.h>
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

// Owns the spawn's file actions and attributes, so every exit path frees them.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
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
    SpawnSetup setup;
    const QByteArray directory = QFile::encodeName(launch.directory);
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, launch.outputFd, 1);
    if (launch.errorsToOutput)
        posix_spawn_file_actions_adddup2(&setup.actions, launch.outputFd, 2);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, directory.constData());
    // Descriptors other threads opened without close-on-exec must not leak into the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    // A new session makes the child lead a new process group and keeps it (and an interactive
    // login shell) away from any terminal the application was started from.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    CStrings argv(QStringList{launch.executable} + launch.arguments);
    CStrings envp(launch.environment.toStringList());
    const QByteArray path = QFile::encodeName(launch.executable);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.constData(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (error != 0) {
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
    return std::shared_ptr<ProcessGroupChild>(new ProcessGroupChild(pid));
}

ProcessGroupChild::~ProcessGroupChild()
{
    const std::lock_guard lock(m_lock);
    if (m_status || m_reaping)
        return;
    ::kill(-m_pid, SIGKILL);
    waitOnOwnThread(m_pid, [](int) {});
}

std::optional<int> ProcessGroupChild::pollExit()
{
    const std::lock_guard lock(m_lock);
    // Once the reaper waits, a second waitpid here would only see "no such child".
    if (m_status || m_reaping)
        return m_status;
    int raw = 0;
    const pid_t got = ::waitpid(m_pid, &raw, WNOHANG);
    if (got == m_pid)
        m_status = decodeWaitStatus(raw);
    else if (got < 0 && errno != EINTR)
        m_status = -1;
    return m_status;
}

void ProcessGroupChild::signalGroup(int signal) const
{
    ::kill(-m_pid, signal);
}


QCoro::Task<> ProcessGroupChild::terminateGroup()
{
    auto self = shared_from_this(); // stays alive while suspended
    // Once the group is gone the child is at most a zombie; the reaper collects it at once.
    const auto gone = [this] {
        pollExit();
        if (!isGroupGone())
            return false;
        reapInBackground();
        return true;
    };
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
    waitOnOwnThread(m_pid, [weak](int status) {
        if (auto child = weak.lock()) {
            const std::lock_guard lock(child->m_lock);
            if (!child->m_status)
                child->m_status = status;
        }
    });
}

} // namespace halvern
