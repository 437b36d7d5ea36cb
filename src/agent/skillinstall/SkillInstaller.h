#pragma once

#include "agent/skills/Skill.h"
#include "platform/async/CancelToken.h"

#include <QCoroTask>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// Puts skills into the user's "Skills" folder and takes them out again. Every install gathers
// the skill's files in a private staging folder under fixed limits, then commits it: the staged
// SKILL.md is checked, a destination is chosen, and the folder is moved in so that an earlier
// copy of the same skill is replaced, or kept when anything fails. Sources: a local folder
// (here), a skills index (SkillIndexSource.h) and a GitHub repository (GitHubSkillSource.h).
// Limit breaches, unsafe paths and download answers throw SkillInstallError; file-system and
// network errors pass through as their own types.
namespace halvern::SkillInstaller {

// One installable skill a source offers. `location` is where the skill lies in its source:
// a folder relative to the index's folder or the repository root (empty for the root), or a
// local folder's absolute path.
struct Candidate {
    QString name;
    QString description;
    QString location;

    Candidate() = default;
    Candidate(QString name, QString description, QString location)
        : name(std::move(name)), description(std::move(description)), location(std::move(location))
    {
    }
    bool operator==(const Candidate &other) const = default;
};

size_t qHash(const Candidate &candidate, size_t seed = 0);

// Limits; a value equal to the limit passes.
constexpr qint64 maxFileBytes = qint64(2) * 1024 * 1024; // one file, and every response body
constexpr int maxFileCount = 100;                         // files of one skill
constexpr qint64 maxTotalBytes = qint64(10) * 1024 * 1024; // all files of one skill
constexpr int maxScanDepth = 3;                           // folder levels skills(inFolder) looks into
constexpr int maxScanSkills = 50;
constexpr int maxCollisionNumber = 99; // "name-2" … "name-99"

// A fresh "skill-install-<UUID>" folder in the temporary folder; throws FileSystemError.
QString makeStagingFolder();
// Deletes a file or folder (a link itself, never what it points to); ignores every error.
void removeIfPresent(const QString &path);
// Copies a skill folder under the limits, leaving out ".git", "node_modules", ".DS_Store",
// symbolic links and anything that is neither a folder nor a regular file.
void copyFolder(const QString &source, const QString &target);
// Moves a file or folder; across file systems (a staging folder on tmpfs) by copying and then
// deleting the original. Throws FileSystemError; a failed copy leaves nothing at `to`.
void moveItem(const QString &from, const QString &to);

// Installs a copy of a local folder; the folder work runs on the thread pool.
QCoro::Task<Skill> installFromFolder(QString folder);
// The skills a caller may choose from below a folder: the folder itself when it is a skill,
// else the skill folders up to three levels down, sorted by name.
QList<Skill> skills(const QString &inFolder);
void collectSkills(const QString &folder, int depth, QList<Skill> &into);

// Where a staged skill of this name goes inside `skillsFolder` (an absolute path): the folder of
// a user skill of the same name (ignoring case), else a free folder named after it, with "-2" …
// "-99" appended when taken. Throws invalidManifest when no name is free.
QString destination(const QString &stagedName, const QString &skillsFolder);

using Mover = std::function<void(const QString &from, const QString &to)>;
// Moves the staged skill folder into "Skills", recording `origin` in it, and returns the
// installed skill. The user skill folder ends either unchanged or with the complete new copy.
Skill commit(const QString &stagedFolder, const QString &origin);
// The same with the moves made by `move` (tests make one fail to see the rollback).
Skill commit(const QString &stagedFolder, const QString &origin, const Mover &move);
// commit() on the thread pool.
QCoro::Task<Skill> commitInBackground(QString stagedFolder, QString origin);

// Deletes a user skill's folder; only folders inside "Skills" are ever deleted.
void remove(const Skill &skill);

// One anonymous GET (30 s without progress, "User-Agent" only): 403/429 rateLimited, other
// non-2xx notFound, a body above 2 MiB tooLarge; transport errors pass through.
QCoro::Task<QByteArray> download(QUrl url, CancelToken token = {});
// True for a relative path whose "/"-separated pieces are all non-empty, "." and ".." excepted.
bool isSafeRelativePath(const QString &path);
// Writes downloaded bytes under a safe relative path inside `folder`, making parent folders.
void writeFile(const QByteArray &bytes, const QString &relativePath, const QString &folder);

} // namespace halvern::SkillInstaller
