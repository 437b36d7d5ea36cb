/*
 * Presents the shell to the agent as a tool and prepares each call. A call's command is checked
 * first, then the folder, time-out and PATH are gathered into a request, and runShellCommand does
 * the rest. The summary, rule key and danger check work from the same arguments without running
 * anything.
 */
#include "agent/shell/ShellTool.h"

#include "agent/codetools/PathConfinement.h"
#include "agent/codetools/ToolFailure.h"
#include "agent/shell/LoginShellPath.h"
#include "agent/shell/ShellCommand.h"
#include "agent/shell/UserShell.h"
#include "agent/shellclass/ShellClassification.h"

#include <QDir>
#include <QFileInfo>

namespace halvern {

namespace {
// The limits quoted here and in definition() are plain text; they must be changed together with
// the constants in ShellCommand.cpp and ShellOutput.cpp.
const QString kParameters = QStringLiteral(
    R"json({"type":"object","properties":{"command":{"type":"string","description":"The command to run"},"description":{"type":"string","description":"5-10 words on what it does, shown to the user"},"timeout_seconds":{"type":"integer","description":"Timeout in seconds (default 120, max 600)"}},"required":["command"]})json");

// True for empty text as well; a line feed does not count as blank.
bool isBlank(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}
} // namespace

// A given `paths` is kept as a plain pointer and not owned, so it must outlive the tool; null
// selects the shared instance.
ShellTool::ShellTool(QString shell, LoginShellPath *paths)
    : m_shell(shell.isEmpty() ? userShellPath() : std::move(shell)),
      m_paths(paths ? paths : &LoginShellPath::shared())
{
}

AgentToolDefinition ShellTool::definition() const
{
    // Only the last path component is named, so /bin/zsh appears as "zsh".
    const QString shellName = QFileInfo(m_shell).fileName();
    return AgentToolDefinition{
        QStringLiteral("shell"),
        QStringLiteral("Run a shell command in the project folder, or in the user's home folder when no project is "
                       "selected (")
            + shellName
            + QStringLiteral(", with the user's PATH). Use it for builds, tests, git and other CLI tools, including "
                             "installing them — not for reading or editing files (use read / edit). Default timeout "
                             "120 s, max 600 s. Output longer than 30,000 characters keeps the beginning and the end."),
        kParameters};
}

std::optional<QString> ShellTool::summary(const AgentToolArguments &arguments) const
{
    return stringArgument(arguments, "command");
}

QString ShellTool::ruleKey(const AgentToolArguments &arguments) const
{
    return ShellClassification::ruleKeyForArguments(arguments);
}

bool ShellTool::isDangerousCall(const AgentToolArguments &arguments) const
{
    return ShellClassification::isDangerousCallArguments(arguments);
}

QCoro::Task<QString> ShellTool::run(AgentToolArguments arguments, AgentToolContext context, CancelToken token)
{
    const std::optional<QString> command = stringArgument(arguments, "command");
    // fail must not return, since the lines below dereference the command.
    if (!command || isBlank(*command))
        CodeTools::fail(QStringLiteral("Missing command."));
    // The shell would run only the text before a NUL, not the command that was judged.
    if (command->contains(QChar(u'\0')))
        CodeTools::fail(QStringLiteral("The command contains a NUL character."));

    ShellRequest request;
    request.command = *command;
    request.shell = m_shell;
    request.directory = context.workspace ? CodeTools::resolvePath(std::nullopt, context.workspace) : QDir::homePath();
    request.timeoutSeconds = shellTimeoutSeconds(arguments);
    // The PATH is awaited before runShellCommand starts its clock, so a slow probe does not use up
    // the command's time-out. Both steps get the token, so a cancellation can reach either.
    QCoro::Task<QString> probing = m_paths->path(token);
    request.path = co_await probing;

    QCoro::Task<QString> running = runShellCommand(std::move(request), token);
    QString result = co_await running;
    co_return result;
}

} // namespace halvern
