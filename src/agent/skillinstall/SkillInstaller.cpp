/*
 * Stages, scans, moves and deletes skill folders. installFromFolder() does its work in the
 * background: it reads the source's manifest to name the staged folder, copies the source there
 * through copyFolder() and hands the copy to commit(). skills() walks a folder tree with
 * collectSkills() and changes nothing on disk. remove() deletes first and only then drops the
 * cached list and the settings kept for the skill, so a failed deletion leaves those as they were.
 */
#include "agent/skillinstall/SkillInstaller.h"

#include "agent/skillinstall/SkillFiles.h"
#include "agent/skillinstall/SkillInstallError.h"
#include "model/folders/AppFolders.h"
#include "platform/async/InBackground.h"
#include "platform/errors/LocalizedError.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <filesystem>

namespace halvern::SkillInstaller {

namespace fs = std::filesystem;

// Hashes the same three fields the defaulted operator== compares, so equal candidates get equal
// hashes.
size_t qHash(const Candidate &candidate, size_t seed)
{
    return qHashMulti(seed, candidate.name, candidate.description, candidate.location);
}

QString makeStagingFolder()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/skill-install-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Private: the temporary folder is shared with other users of the machine.
    makePrivateDirectory(folder);
    return folder;
}

void removeIfPresent(const QString &path)
{
    std::error_code ec;
    fs::remove_all(detail::nativePath(path), ec);
}

void moveItem(const QString &from, const QString &to)
{
    const fs::path source = detail::nativePath(from);
    const fs::path target = detail::nativePath(to);
    // rename() would quietly replace an empty folder; a move never replaces anything.
    if (detail::itemExists(to))
        throw FileSystemError(to, QStringLiteral("An item with this name already exists."));
    std::error_code ec;
    fs::rename(source, target, ec);
    if (!ec)
        return;
    if (ec != std::errc::cross_device_link)
        throw detail::fileSystemError(from, ec);
    // The staging folder may sit on another file system (a tmpfs): copy, then delete.
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        // Nothing was at the target when the check above ran, so this clears away the partial
        // copy; the original is still whole.
        removeIfPresent(to);
        throw detail::fileSystemError(from, ec);
    }
    // Errors are ignored here: the copy is complete, so a leftover original does not fail the
    // move.
    removeIfPresent(from);
}

void copyFolder(const QString &source, const QString &target)
{
    qint64 count = 0;
    qint64 total = 0;
    detail::copyTree(detail::nativePath(source), detail::nativePath(target), count, total);
}

QCoro::Task<Skill> installFromFolder(QString folder)
{
    auto work = [folder] {
        const QString source = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        const detail::StagingFolder staging;
        const std::optional<Skill> manifest = parseSkillManifest(source);
        // Without a usable manifest the source folder's own name serves for the staged copy.
        const QString name = manifest ? manifest->name : QFileInfo(source).fileName();
        const QString staged = staging.path + QLatin1Char('/') + Skill::folderName(name);
        copyFolder(source, staged);
        return commit(staged, source);
    };
    auto task = inBackground(std::move(work));
    Skill skill = co_await task;
    co_return skill;
}

QList<Skill> skills(const QString &inFolder)
{
    if (std::optional<Skill> itself = parseSkillManifest(inFolder))
        return {*itself};
    QList<Skill> found;
    collectSkills(inFolder, 1, found);
    std::stable_sort(found.begin(), found.end(),
                     [](const Skill &a, const Skill &b) { return codePointLess(a.name, b.name); });
    return found;
}

// Depth 1 lists the starting folder. With a limit of 3, a/b/c is still found but a/b/c/d is not,
// since the call at depth 4 returns at once. A folder that is itself a skill is not searched
// further, so skills nested in it are not listed.
void collectSkills(const QString &folder, int depth, QList<Skill> &into)
{
    // The count is checked per folder entered, so one folder may add more than the limit.
    if (depth > maxScanDepth || into.size() >= maxScanSkills)
        return;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.filePath();
        if (std::optional<Skill> skill = parseSkillManifest(path))
            into.append(*skill);
        else
            collectSkills(path, depth + 1, into);
    }
}

void remove(const Skill &skill)
{
    if (skill.isBuiltin)
        throw SkillInstallError(SkillInstallError::Kind::cannotRemoveBuiltin);
    QString skillsFolder;
    try {
        skillsFolder = QDir::cleanPath(appSupportDirectory() + QStringLiteral("/Skills"));
    } catch (const LocalizedError &) {
        throw SkillInstallError(SkillInstallError::Kind::cannotRemoveBuiltin);
    }
    // Lexical check only: a skill folder that is a link inside "Skills" is removed as a link,
    // never by deleting what it points to.
    const QString folder = QDir::cleanPath(skill.directory);
    // The added slash keeps out "Skills" itself and siblings such as "Skills-old"; cleanPath() has
    // already folded "..", so "Skills/../x" fails too.
    if (!folder.startsWith(skillsFolder + QLatin1Char('/')))
        throw SkillInstallError(SkillInstallError::Kind::cannotRemoveBuiltin);
    std::error_code ec;
    fs::remove_all(detail::nativePath(folder), ec);
    if (ec)
        throw detail::fileSystemError(folder, ec);
    Skill::clearUserSkillsCache();
    // Both records are keyed by name and would outlast the folder: a later folder of this name
    // must not count as official, nor a later skill of this name start switched off.
    Skill::setOfficialInstall(folder, false);
    Skill::setEnabled(true, skill.name);
}

} // namespace halvern::SkillInstaller
