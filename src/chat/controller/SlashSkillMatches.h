#pragma once

#include "agent/skills/Skill.h"

#include <QList>
#include <QString>

namespace halvern {

// The composer's skill command completion: which skills a draft of "/" and part of a name offers,
// and the text that picking one leaves in the composer.
namespace SlashSkills {

// At most this many suggestions show.
inline constexpr qsizetype maxMatches = 8;

// Whether a draft is a skill command at all (the candidates are loaded while it is).
bool isCommand(const QString &draft);

// For a draft of "/" and text without any whitespace: the candidates whose lowercased name starts
// with the lowercased text, then those whose name only contains it, each in candidate order, at
// most `maxMatches` in all. Anything else offers nothing.
QList<Skill> matches(const QString &draft, const QList<Skill> &candidates);

// "/" + name + one space: the command, ready for the request that follows it.
QString completion(const Skill &skill);

} // namespace SlashSkills

} // namespace halvern
