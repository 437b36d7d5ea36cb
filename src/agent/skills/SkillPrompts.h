#pragma once

#include "agent/skills/Skill.h"

#include <QList>
#include <QString>

namespace halvern {

// The texts through which the model learns about skills, in an XML-like tag form.

// "&", "<", ">" and the double quote as entities, in that order.
QString escapeSkillText(const QString &text);

// The list of available skills that the system prompt carries while the skill tool is offered.
// `language` is the interface language code; Chinese interfaces also see the Chinese description.
QString availableSkillsPrompt(const QList<Skill> &skills, const QString &language);

// One skill's instructions (the SKILL.md body, unescaped), its folder and its files.
// Throws the error of reading SKILL.md.
QString skillContent(const Skill &skill);

} // namespace halvern
