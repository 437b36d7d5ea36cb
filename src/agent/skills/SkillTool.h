#pragma once

#include "agent/core/AgentTool.h"
#include "agent/skills/Skill.h"

namespace halvern {

// "skill": loads an enabled skill's instructions and file list, or one file of its folder.
// Reads only; never outside the skill's folder.
class SkillTool : public AgentTool {
public:
    // A file result keeps at most this many characters (grapheme clusters).
    static constexpr qsizetype maxFileCharacters = 60000;

    AgentToolDefinition definition() const override;
    // "name / file", each part only when given as a string.
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    // The skill's name, so "always" covers one skill.
    QString ruleKey(const AgentToolArguments &arguments) const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;

    // The text of one file of the skill's folder, `relativePath` taken inside the folder even
    // when it begins with "/". Throws AgentToolError.
    static QString readFile(const QString &relativePath, const Skill &skill);
    // The answer to one call; throws AgentToolError or the error of reading SKILL.md.
    static QString respond(const AgentToolArguments &arguments);
};

} // namespace halvern
