#include "settings/skills/SkillDetailModel.h"

#include "platform/desktop/FileRevealer.h"
#include "platform/i18n/Localization.h"

#include <QDir>

namespace halvern {

SkillDetailModel::SkillDetailModel(Skill skill, QObject *parent)
    : QObject(parent), m_skill(std::move(skill)), m_files(m_skill.files())
{
    try {
        m_manifest = readUtf8File(manifestPath(), Skill::maxManifestBytes);
    } catch (...) {
        // Unreadable, too large or not UTF-8: the sheet shows an empty text, no error.
    }
}

QString SkillDetailModel::originText() const
{
    return m_skill.origin.value_or(localized(QStringLiteral("skills.origin.builtin")));
}

QString SkillDetailModel::manifestPath() const
{
    return QDir(m_skill.directory).filePath(QStringLiteral("SKILL.md"));
}

void SkillDetailModel::reveal() const
{
    FileRevealer::reveal(manifestPath());
}

} // namespace halvern
