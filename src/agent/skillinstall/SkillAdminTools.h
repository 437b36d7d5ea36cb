#pragma once

#include "agent/core/AgentTool.h"
#include "agent/skillinstall/SkillInstaller.h"

namespace halvern {

// "skill_install": installs a skill from a local folder, a GitHub repository, a skills index or
// the official index. It changes the application itself, so every call is put to the user
// and no saved rule covers it.
class SkillInstallTool : public AgentTool {
public:
    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::execute; }
    // "skill ← source", each part only when given as a string.
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QString ruleKey(const AgentToolArguments &arguments) const override;
    bool alwaysAsks() const override { return true; }
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;

    // The candidate named `skill` (ignoring case), else the only one; nothing when the model must
    // choose. Throws AgentToolError when `skill` names none of them.
    static std::optional<SkillInstaller::Candidate> pickCandidate(const QList<SkillInstaller::Candidate> &candidates,
                                                                  const std::optional<QString> &skill);
    // What the model reads when the source holds several skills and none was named.
    static QString choiceMessage(const QList<SkillInstaller::Candidate> &candidates);
    static QString successMessage(const Skill &installed);
    // A folder the model named: "~" is the home folder; a relative path lies in the project
    // folder, or in the home folder without one.
    static QString resolveSkillFolder(const QString &path, const std::optional<QString> &workspace);
};

// "skill_remove": removes a skill the user installed; built-in skills cannot be removed.
class SkillRemoveTool : public AgentTool {
public:
    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::execute; }
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QString ruleKey(const AgentToolArguments &arguments) const override;
    bool alwaysAsks() const override { return true; }
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
};

} // namespace halvern
