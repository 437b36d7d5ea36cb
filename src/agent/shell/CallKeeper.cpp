#include "agent/shell/CallKeeper.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Everything below runs in the forked child of a threaded process: system calls only, no
// allocation, no C library state that another thread may have held at the fork.

namespace halvern {

namespace {

void report(int fd, KeeperReport::Kind kind, int value)
{
    const KeeperReport record{kind, value};
    ssize_t written;
    do {
        written = ::write(fd, &record, sizeof record);
    } while (written < 0 && errno == EINTR);
}

// Closes every descriptor from `first` on (marks them close-on-exec when `onExec`).
void closeFrom(int first, bool onExec)
{
    if (::syscall(SYS_close_range, unsigned(first), ~0U, onExec ? CLOSE_RANGE_CLOEXEC : 0U) == 0)
        return;
    for (int fd = first; fd < 65536; ++fd) {
        if (onExec)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        else
            ::close(fd);
    }
}

[[noreturn]] void runProgram(const KeeperPlan &plan)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Its own session: it leads a new process group and has no controlling terminal.
    ::setsid();
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int quiet = plan.errorsToOutput ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(plan.outputFd, 1) < 0
        || ::dup2(plan.errorsToOutput ? plan.outputFd : quiet, 2) < 0) {
        report(plan.reportFd, KeeperReport::StartFailed, errno);
        ::_exit(127);
    }
    if (plan.directory && plan.directory[0] && ::chdir(plan.directory) != 0) {
        report(plan.reportFd, KeeperReport::StartFailed, errno);
        ::_exit(127);
    }
    // Descriptors other threads opened without close-on-exec must not leak into the program;
    // the report pipe stays open until the exec succeeds.
    closeFrom(3, true);
    ::execve(plan.path, plan.argv, plan.envp);
    report(plan.reportFd, KeeperReport::StartFailed, errno);
    ::_exit(127);
}

// The processes of the system by parentage, read from /proc without allocating.
struct ProcessTable {
    static constexpr int capacity = 16384;
    pid_t pid[capacity];
    pid_t parent[capacity];
    bool live[capacity];
    bool descendant[capacity];
    int count = 0;
};

ProcessTable table;
pid_t signalled[ProcessTable::capacity];
int signalledCount = 0;

bool parseStat(const char *text, ssize_t length, pid_t &parent, bool &live)
{
    // "pid (name) state ppid …": the name may hold anything, so read after its last ')'.
    const char *close = nullptr;
    for (ssize_t i = 0; i < length; ++i)
        if (text[i] == ')')
            close = text + i;
    if (!close || close + 4 >= text + length)
        return false;
    const char state = close[2];
    const char *p = close + 4;
    pid_t value = 0;
    while (p < text + length && *p >= '0' && *p <= '9')
        value = value * 10 + (*p++ - '0');
    parent = value;
    live = state != 'Z' && state != 'X';
    return true;
}

void readProcesses()
{
    table.count = 0;
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return;
    alignas(8) char entries[8192];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
        if (got <= 0)
            break;
        for (long offset = 0; offset < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + offset);
            offset += entry->d_reclen;
            const char *name = entry->d_name;
            if (name[0] < '1' || name[0] > '9')
                continue;
            char path[64] = "/proc/";
            int at = 6;
            pid_t pid = 0;
            for (const char *c = name; *c && at < 40; ++c) {
                if (*c < '0' || *c > '9')
                    break;
                pid = pid * 10 + (*c - '0');
                path[at++] = *c;
            }
            for (const char *tail = "/stat"; *tail;)
                path[at++] = *tail++;
            path[at] = '\0';
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            char text[512];
            const ssize_t length = ::read(fd, text, sizeof text);
            ::close(fd);
            pid_t parent = 0;
            bool live = false;
            if (length <= 0 || !parseStat(text, length, parent, live) || table.count >= ProcessTable::capacity)
                continue;
            table.pid[table.count] = pid;
            table.parent[table.count] = parent;
            table.live[table.count] = live;
            table.descendant[table.count] = false;
            ++table.count;
        }
    }
    ::close(proc);
}

// Marks every process whose line of parents reaches `root`; returns how many are alive.
int markDescendants(pid_t root)
{
    readProcesses();
    for (bool grew = true; grew;) {
        grew = false;
        for (int i = 0; i < table.count; ++i) {
            if (table.descendant[i])
                continue;
            bool under = table.parent[i] == root;
            for (int j = 0; !under && j < table.count; ++j)
                under = table.descendant[j] && table.pid[j] == table.parent[i];
            if (under)
                table.descendant[i] = grew = true;
        }
    }
    int live = 0;
    for (int i = 0; i < table.count; ++i)
        live += table.descendant[i] && table.live[i];
    return live;
}

bool wasSignalled(pid_t pid)
{
    for (int i = 0; i < signalledCount; ++i)
        if (signalled[i] == pid)
            return true;
    return false;
}

// Signals the live descendants; SIGTERM reaches each process once (a trap runs once).
void signalDescendants(int signal)
{
    for (int i = 0; i < table.count; ++i) {
        if (!table.descendant[i] || !table.live[i])
            continue;
        const pid_t pid = table.pid[i];
        if (signal == SIGTERM) {
            if (wasSignalled(pid))
                continue;
            if (signalledCount < ProcessTable::capacity)
                signalled[signalledCount++] = pid;
        }
        ::kill(pid, signal);
        if (signal == SIGTERM)
            ::kill(pid, SIGCONT); // a stopped process could not act on it
    }
}

[[noreturn]] void keep(const KeeperPlan &plan, pid_t starter)
{
    // Signals arrive through sigtimedwait only; everything else has its default action.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            ::sigaction(s, &standard, nullptr);
    sigset_t waited;
    sigemptyset(&waited);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&waited, s);
    ::sigprocmask(SIG_SETMASK, &waited, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Ending with the thread that started it (the application crashed or quit) ends the call.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != starter) {
        report(plan.reportFd, KeeperReport::StartFailed, ESRCH);
        ::_exit(127);
    }
    bool ending = false;

    const pid_t program = ::fork();
    if (program < 0) {
        report(plan.reportFd, KeeperReport::StartFailed, errno);
        ::_exit(127);
    }
    if (program == 0)
        runProgram(plan);
    report(plan.reportFd, KeeperReport::ProgramStarted, int(program));
    // The keeper holds nothing of the application's: no output, no report pipe, no terminal.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3 && null >= 0; ++fd)
        ::dup2(null, fd);
    closeFrom(3, false);

    int status = 0;
    bool programEnded = false;
    bool killing = false;
    timespec endingSince {};
    const timespec tick{0, 50 * 1000 * 1000};
    // Collects the children that ended; the program's own status is kept whichever collection
    // meets it (the last one, before leaving, too: a program killed between a look and the
    // count of descendants ends there).
    const auto reapEnded = [&] {
        int raw = 0;
        pid_t reaped;
        while ((reaped = ::waitpid(-1, &raw, WNOHANG)) > 0) {
            if (reaped == program) {
                status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
                programEnded = true;
            }
        }
    };
    for (;;) {
        siginfo_t info;
        const int got = ::sigtimedwait(&waited, &info, ending ? &tick : nullptr);
        if (got == SIGTERM || got == SIGINT || got == SIGHUP || got == SIGUSR1) {
            if (!ending)
                ::clock_gettime(CLOCK_MONOTONIC, &endingSince);
            ending = true;
            killing = killing || got == SIGUSR1;
        }
        reapEnded();
        if (programEnded && !ending)
            ::_exit(status);
        if (!ending)
            continue;
        if (!killing) {
            timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            killing = now.tv_sec - endingSince.tv_sec > 5;
        }
        if (markDescendants(::getpid()) == 0) {
            // Zombies left by the last signals are collected before leaving.
            reapEnded();
            ::_exit(programEnded ? status : 128 + (killing ? SIGKILL : SIGTERM));
        }
        signalDescendants(killing ? SIGKILL : SIGTERM);
    }
}

} // namespace

pid_t startKeeper(const KeeperPlan &plan)
{
    const pid_t starter = ::getpid();
    const pid_t keeper = ::fork();
    if (keeper == 0)
        keep(plan, starter);
    return keeper;
}

} // namespace halvern
