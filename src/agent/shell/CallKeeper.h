#pragma once

#include <sys/types.h>

namespace halvern {

// Everything the keeper needs to start the program, prepared before the fork: after it, the
// keeper may only make system calls (no allocation, no locks).
struct KeeperPlan {
    const char *path = nullptr;  // the program; PATH is not searched
    char *const *argv = nullptr; // null-terminated
    char *const *envp = nullptr; // null-terminated
    const char *directory = nullptr; // empty: the application's own
    int outputFd = -1;
    bool errorsToOutput = true;
    int reportFd = -1; // the write end of the report pipe (close-on-exec)
};

// What the keeper and the program write into the report pipe, one record each.
struct KeeperReport {
    enum Kind : int { ProgramStarted = 1, StartFailed = 2 };
    int kind = 0;
    int value = 0; // the program's pid, or the errno of the failed start
};

// A process that stands between the application and one started program: it is a child
// subreaper, so every descendant of the program that leaves its process group or session
// (setsid, a daemon's double fork) is reparented to the keeper instead of to init, and the
// keeper can find all of them by parentage. The program runs in a session of its own, as its
// group leader.
//
// Signals to the keeper (its pid): SIGTERM (also SIGINT, SIGHUP, or the application's thread
// that started it ending) sends SIGTERM to every descendant, and SIGKILL to those left after
// 5 s; SIGUSR1 sends SIGKILL to every descendant at once. The keeper reaps every descendant it
// adopts. It exits with the program's status (exit code, or 128 + the signal that ended it):
// at once when the program ends by itself, and only when no descendant is left once told to
// end them.
//
// Returns the keeper's pid, or -1 with errno when the fork failed. Runs `plan` in the forked
// child; the caller reads the report pipe until its end.
pid_t startKeeper(const KeeperPlan &plan);

} // namespace halvern
