/*
 * Filters the candidate skills by name in one pass and builds the command text for a picked one.
 * That text ends in a space, so passing it back to `matches` offers nothing.
 */
#include "SlashSkillMatches.h"

#include <algorithm>

namespace halvern::SlashSkills {

bool isCommand(const QString &draft)
{
    return draft.startsWith(QLatin1Char('/'));
}

QList<Skill> matches(const QString &draft, const QList<Skill> &candidates)
{
    if (!isCommand(draft))
        return {};
    // A space or line break anywhere means the command is finished and the request has begun.
    if (std::any_of(draft.cbegin(), draft.cend(), [](QChar c) { return c.isSpace(); }))
        return {};
    // A lone "/" leaves an empty query, which every name starts with, so the first eight
    // candidates come back in order.
    const QString query = draft.mid(1).toLower();
    QList<Skill> prefixed;
    QList<Skill> containing;
    for (const Skill &skill : candidates) {
        const QString name = skill.name.toLower();
        if (name.startsWith(query))
            prefixed.append(skill);
        else if (name.contains(query))
            containing.append(skill);
    }
    prefixed.append(containing);
    if (prefixed.size() > maxMatches)
        prefixed.resize(maxMatches);
    return prefixed;
}

QString completion(const Skill &skill)
{
    return QLatin1Char('/') + skill.name + QLatin1Char(' ');
}

} // namespace halvern::SlashSkills
