#pragma once

#include "agent/core/AgentTool.h"

#include <QString>

namespace halvern {

class LoginShellPath;

// The agent's "shell" tool: runs one command line in the user's login shell, in the project
// folder (the home folder without one), with a time-out, and returns the exit code and the
// combined output. The gate decides beforehand whether a call may run.
class ShellTool : public AgentTool {
public:
    // `shell` is the shell that runs the commands (and that the description names);
    // `paths` gives their PATH.
    explicit ShellTool(QString shell = QString(), LoginShellPath *paths = nullptr);

    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::execute; }
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QString ruleKey(const AgentToolArguments &arguments) const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
    bool isDangerousCall(const AgentToolArguments &arguments) const override;

    QString shell() const { return m_shell; }

private:
    QString m_shell;
    LoginShellPath *m_paths;
};

} // namespace halvern
