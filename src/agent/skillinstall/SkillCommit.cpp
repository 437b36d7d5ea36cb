#include "agent/skillinstall/SkillFiles.h"
#include "agent/skillinstall/SkillInstallError.h"
#include "agent/skillinstall/SkillInstaller.h"
#include "model/folders/AppFolders.h"
#include "platform/async/InBackground.h"

#include <QSaveFile>
#include <QUuid>

namespace halvern::SkillInstaller {

namespace {

QString freshName(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The origin record that came with the files (a copied folder may carry one) never survives:
// it is replaced by the real origin, or gone when that cannot be written.
void writeOrigin(const QString &stagedFolder, const QString &origin)
{
    const QString marker = stagedFolder + QLatin1Char('/') + Skill::originFileName();
    removeIfPresent(marker);
    QSaveFile file(marker);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(origin.toUtf8());
        file.commit();
    }
}

} // namespace

QString destination(const QString &stagedName, const QString &skillsFolder)
{
    for (const Skill &skill : Skill::userSkills()) {
        if (QString::compare(skill.name, stagedName, Qt::CaseInsensitive) == 0)
            return skill.directory;
    }
    // Anything else in the folder, a skill or not, is never overwritten.
    const QString base = skillsFolder + QLatin1Char('/') + Skill::folderName(stagedName);
    if (!detail::itemExists(base))
        return base;
    for (int n = 2; n <= maxCollisionNumber; ++n) {
        const QString candidate = base + QLatin1Char('-') + QString::number(n);
        if (!detail::itemExists(candidate))
            return candidate;
    }
    throw SkillInstallError(SkillInstallError::Kind::invalidManifest);
}

Skill commit(const QString &stagedFolder, const QString &origin)
{
    return commit(stagedFolder, origin, moveItem);
}

Skill commit(const QString &stagedFolder, const QString &origin, const Mover &move)
{
    const std::optional<Skill> staged = parseSkillManifest(stagedFolder);
    if (!staged)
        throw SkillInstallError(SkillInstallError::Kind::invalidManifest);
    // Only the official index may ship a skill under a built-in skill's name.
    const bool official = origin == Skill::officialIndexURL();
    if (!official) {
        for (const Skill &builtin : Skill::builtinSkills()) {
            if (QString::compare(builtin.name, staged->name, Qt::CaseInsensitive) == 0)
                throw SkillInstallError(SkillInstallError::Kind::conflictsWithBuiltin, staged->name);
        }
    }
    QString skillsFolder;
    try {
        skillsFolder = appSupportDirectory() + QStringLiteral("/Skills");
    } catch (const LocalizedError &) {
        throw SkillInstallError(SkillInstallError::Kind::invalidManifest);
    }
    makePrivateDirectory(skillsFolder);
    Skill::clearUserSkillsCache();
    const QString target = destination(staged->name, skillsFolder);
    writeOrigin(stagedFolder, origin);

    // Hidden transitional names: the library never takes them for skills.
    const QString incoming = skillsFolder + QLatin1Char('/') + freshName(QStringLiteral(".incoming-"));
    move(stagedFolder, incoming);
    QString replaced;
    if (detail::itemExists(target)) {
        replaced = skillsFolder + QLatin1Char('/') + freshName(QStringLiteral(".replaced-"));
        try {
            move(target, replaced);
        } catch (...) {
            removeIfPresent(incoming);
            Skill::clearUserSkillsCache();
            throw;
        }
    }
    try {
        move(incoming, target);
    } catch (...) {
        // Put the earlier copy back, so a failed install leaves the skill as it was.
        if (!replaced.isEmpty() && !detail::itemExists(target)) {
            try {
                move(replaced, target);
            } catch (...) {
            }
        }
        removeIfPresent(incoming);
        Skill::clearUserSkillsCache();
        throw;
    }
    if (!replaced.isEmpty())
        removeIfPresent(replaced);
    Skill::clearUserSkillsCache();
    Skill::setOfficialInstall(target, official);
    Skill installed = parseSkillManifest(target).value_or(*staged);
    installed.directory = target;
    installed.origin = origin;
    return installed;
}

QCoro::Task<Skill> commitInBackground(QString stagedFolder, QString origin)
{
    auto work = [stagedFolder, origin] { return commit(stagedFolder, origin); };
    auto task = inBackground(std::move(work));
    Skill skill = co_await task;
    co_return skill;
}

} // namespace halvern::SkillInstaller
