#pragma once

#include "SkillFixtures.h"
#include "agent/skillinstall/SkillInstallError.h"
#include "agent/skills/Skill.h"
#include "model/folders/AppFolders.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace halvern::test {

// A clean skill library for one test: a built-in folder holding the skill "pdf", an empty user
// folder, no switched-off skills, and a private temporary folder for the staging folders.
class InstallSandbox {
public:
    InstallSandbox()
    {
        qputenv("HALVERN_BUILTIN_SKILLS_DIR", builtin.path().toUtf8());
        qputenv("TMPDIR", temporary.path().toUtf8());
        QDir(skillsFolder()).removeRecursively();
        UserDefaults::standard().remove(Skill::disabledKey());
        UserDefaults::standard().remove(Skill::officialFoldersKey());
        Skill::clearUserSkillsCache();
        writeSkill(builtin.path(), "pdf", "pdf", "Built-in PDF skill");
    }

    static QString skillsFolder() { return appSupportDirectory() + QStringLiteral("/Skills"); }

    // Entries of "Skills", hidden ones included, sorted.
    static QStringList skillsEntries()
    {
        return QDir(skillsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name);
    }

    // Staging folders still in the temporary folder.
    QStringList stagingFolders() const
    {
        return QDir(temporary.path()).entryList({QStringLiteral("skill-install-*")}, QDir::AllEntries | QDir::Hidden);
    }

    // Made below the test's home, which outlives every sandbox (TMPDIR changes with each one).
    static QString folderTemplate()
    {
        const QString base = QDir::homePath() + QStringLiteral("/sandboxes");
        QDir().mkpath(base);
        return base + QStringLiteral("/XXXXXX");
    }

    QTemporaryDir builtin{folderTemplate()};
    QTemporaryDir temporary{folderTemplate()};
    QTemporaryDir sources{folderTemplate()};
};

// The kind of the SkillInstallError `work` throws; nothing when it throws none. Other errors
// pass through to fail the test.
inline std::optional<SkillInstallError::Kind> installErrorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const SkillInstallError &e) {
        return e.kind();
    }
    return std::nullopt;
}

} // namespace halvern::test
