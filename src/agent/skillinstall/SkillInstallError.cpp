/*
 * Turns an install error's kind into the text shown to the user: key picks the localization key,
 * and localizedDescription looks it up and fills in the payload where the text takes one.
 */
#include "agent/skillinstall/SkillInstallError.h"

#include "platform/i18n/Localization.h"

namespace halvern {

// The switch has no default, so compilers can warn when a new kind lacks a case. The return after
// it covers values outside the enumeration.
QString SkillInstallError::key(Kind kind)
{
    switch (kind) {
    case Kind::conflictsWithBuiltin:
        return QStringLiteral("skills.error.conflict");
    case Kind::unsafePath:
        return QStringLiteral("skills.error.unsafePath");
    case Kind::notFound:
        return QStringLiteral("skills.error.notFound");
    case Kind::noSkills:
        return QStringLiteral("skills.error.noSkills");
    case Kind::invalidManifest:
        return QStringLiteral("skills.error.invalidManifest");
    case Kind::invalidIndex:
        return QStringLiteral("skills.error.invalidIndex");
    case Kind::tooLarge:
        return QStringLiteral("skills.error.tooLarge");
    case Kind::rateLimited:
        return QStringLiteral("skills.error.rateLimited");
    case Kind::cannotRemoveBuiltin:
        return QStringLiteral("skills.error.builtin");
    case Kind::treeTruncated:
        return QStringLiteral("skills.error.truncated");
    }
    return QStringLiteral("skills.error.notFound");
}

QString SkillInstallError::localizedDescription() const
{
    // Only these two texts take the payload: the skill's name for a conflict, the refused path for
    // unsafePath. Another kind with a payload must be added here for it to appear.
    if (m_kind == Kind::conflictsWithBuiltin || m_kind == Kind::unsafePath)
        return localizedFormat(key(m_kind), {m_payload});
    return localized(key(m_kind));
}

} // namespace halvern
