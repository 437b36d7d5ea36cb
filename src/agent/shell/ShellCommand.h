#pragma once

#include "platform/async/CancelToken.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

namespace halvern {

// One command line for the user's shell, with everything already decided.
struct ShellRequest {
    QString command;   // passed to the shell unchanged
    QString shell;     // the shell's path
    QString directory; // working directory
    QString path;      // PATH for the command
    int timeoutSeconds = 120;
};

// Runs `request.shell -lc command` in a process group of its own with TERM=dumb and NO_COLOR=1
// and returns "Exit code N" or "Timed out after N s", a line feed and the combined output
// (or "(no output)"). A time-out or a cancellation ends the whole group; a cancellation ends
// the call with Cancelled. Output still held open by background processes 0.5 s after the
// shell ended is drained in the background. Main thread; never blocks it.
QCoro::Task<QString> runShellCommand(ShellRequest request, CancelToken token);

// The time-out a call asks for: "timeout_seconds" as a whole number, at least 1 and at most
// 600; 120 when absent or not a whole number.
int shellTimeoutSeconds(const nlohmann::json &arguments);

} // namespace halvern
