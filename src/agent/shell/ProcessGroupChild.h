#pragma once

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>

namespace halvern {

// True when no live process is left in `group`: signal 0 cannot be delivered, or every member
// has ended and only waits for its reaper (orphans wait for init, which can be slow to reap).
bool processGroupIsGone(pid_t group);

// What to start: the program (a path, PATH is not searched), its arguments without the
// program name, the whole environment, the working directory (the application's own when
// empty) and where its output goes. Standard input is always the null device.
struct ChildLaunch {
    QString executable;
    QStringList arguments;
    QProcessEnvironment environment;
    QString directory;
    int outputFd = -1;
    // Standard error joins the output when true, else goes to the null device.
    bool errorsToOutput = true;
};

// One child started in a session of its own, so it leads a new process group (its pid is
// the group id), has no controlling terminal and can be stopped with everything it started.
// It starts with default signal actions, an empty signal mask and no descriptors beyond the
// three standard ones. Its parent is a keeper (CallKeeper.h) that adopts whatever the child
// starts and sends out of its group, so terminating the child ends those too.
class ProcessGroupChild : public std::enable_shared_from_this<ProcessGroupChild> {
public:
    // Throws AgentToolError "Cannot start <executable>: <system text>" when the spawn fails
    // ("Cannot start <executable>: <directory>: <system text>" when the directory is at fault).
    static std::shared_ptr<ProcessGroupChild> spawn(const ChildLaunch &launch);
    // A child still running here is killed with its group and reaped in the background.
    ~ProcessGroupChild();
    ProcessGroupChild(const ProcessGroupChild &) = delete;
    ProcessGroupChild &operator=(const ProcessGroupChild &) = delete;

    pid_t pid() const { return m_pid; }

    // The exit status once the child has ended (checked without blocking): its exit code,
    // 128 + the signal that ended it, or -1 when it could not be waited for. Once terminating,
    // known only when the descendants that left the group have ended as well.
    std::optional<int> pollExit();
    // Sends `signal` to the whole group; an undeliverable signal is not an error.
    void signalGroup(int signal) const;
    // True when no live process of the group is left.
    bool isGroupGone() const { return processGroupIsGone(m_pid); }
    // SIGTERM to the group and to every descendant that left it, SIGKILL 2 s later when some
    // are still there; returns once all are gone or, 0.5 s after SIGKILL, with the child left
    // to the background reaper.
    // Runs on the main thread and is never shortened by a cancellation.
    QCoro::Task<> terminateGroup();
    // Waits for the child on a thread of its own when it is still running; returns at once.
    void reapInBackground();

private:
    ProcessGroupChild(pid_t pid, pid_t keeper) : m_pid(pid), m_keeper(keeper) {}
    void signalKeeper(int signal);

    const pid_t m_pid;
    const pid_t m_keeper; // the child's parent; waited for in its place
    std::mutex m_lock; // guards m_status and m_reaping
    std::optional<int> m_status;
    bool m_reaping = false;
};

// The status waitpid reports, as the shell tool shows it: the exit code, or 128 + the signal.
int decodeWaitStatus(int raw);

} // namespace halvern
