/*
 * Finds a terminal program and starts it in a folder. open() checks the folder, asks
 * terminalProgram() for an executable and passes both to the starter in the process-wide slot, or
 * to QProcess while that slot is empty. The slot has no lock, so install() must not run alongside
 * open() on another thread.
 */
#include "platform/desktop/TerminalLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace halvern {

namespace {

TerminalLauncher::Starter &installed()
{
    static TerminalLauncher::Starter starter;
    return starter;
}

bool startDetached(const QString &program, const QString &folder)
{
    // No arguments: every terminal opens its shell in the working folder it was started in.
    return QProcess::startDetached(program, {}, folder);
}

} // namespace

std::optional<QString> TerminalLauncher::terminalProgram()
{
    // Order is preference. A $TERMINAL that cannot be found is passed over, not an error: the loop
    // goes on to x-terminal-emulator and the rest.
    QStringList candidates;
    const QString chosen = qEnvironmentVariable("TERMINAL").trimmed();
    if (!chosen.isEmpty())
        candidates << chosen;
    candidates << QStringLiteral("x-terminal-emulator") << QStringLiteral("gnome-terminal") << QStringLiteral("konsole")
               << QStringLiteral("xfce4-terminal") << QStringLiteral("mate-terminal") << QStringLiteral("lxterminal")
               << QStringLiteral("tilix") << QStringLiteral("kitty") << QStringLiteral("alacritty")
               << QStringLiteral("foot") << QStringLiteral("xterm");
    for (const QString &candidate : candidates) {
        // A name is looked up on the PATH; an absolute name must itself be an executable.
        const QString found = QDir::isAbsolutePath(candidate)
                ? (QFileInfo(candidate).isExecutable() && QFileInfo(candidate).isFile() ? candidate : QString())
                : QStandardPaths::findExecutable(candidate);
        if (!found.isEmpty())
            return found;
    }
    return std::nullopt;
}

bool TerminalLauncher::open(const QString &folder)
{
    // A relative folder would depend on this process's own working directory, so it is refused.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return false;
    const std::optional<QString> program = terminalProgram();
    if (!program)
        return false;
    // Tidies the text only: "/home/a/../b/" becomes "/home/b", without resolving links.
    const QString clean = QDir::cleanPath(folder);
    return installed() ? installed()(*program, clean) : startDetached(*program, clean);
}

void TerminalLauncher::install(Starter starter)
{
    installed() = std::move(starter);
}

} // namespace halvern
