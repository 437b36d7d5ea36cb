#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace halvern {

// Opens a terminal window in a folder: the program named by $TERMINAL, else
// x-terminal-emulator, else the first common terminal found on the PATH. The terminal is the
// user's program, started detached like the browser; the application never ends it.
class TerminalLauncher {
public:
    using Starter = std::function<bool(const QString &program, const QString &folder)>;

    // The terminal program to start, as an absolute path; nothing when none is installed.
    static std::optional<QString> terminalProgram();
    // Starts the terminal in `folder`; false (and nothing shown) when no terminal is installed,
    // the folder is not absolute or the program could not be started.
    static bool open(const QString &folder);
    // Replaces how the found program is started; an empty function restores the real start.
    static void install(Starter starter);
};

} // namespace halvern
