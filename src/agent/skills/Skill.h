#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace halvern {

// One skill of the library: a folder holding a SKILL.md whose front matter names the skill and
// says when to use it. Built-in skills ship with the application; user skills live in "Skills"
// in the application-support folder. Nothing here fails loudly: whatever cannot be read is
// left out, so callers only ever see fewer skills. Safe to call from any thread.
struct Skill {
    QString name;
    QString description;
    QString directory; // absolute path of the skill's folder
    std::optional<QString> descriptionZh;
    std::optional<QString> descriptionZhHant;
    bool isBuiltin = false;
    std::optional<QString> origin; // user skills only: the installer's origin record

    bool operator==(const Skill &other) const = default;

    // Name of the file in a skill folder that records where it was installed from.
    static const QString &originFileName();
    // The largest SKILL.md the library reads; a larger one makes its folder no skill.
    static constexpr qint64 maxManifestBytes = 2 * 1024 * 1024;

    // The folders: built-in skills (HALVERN_BUILTIN_SKILLS_DIR, else the installed
    // share/halvern/BuiltinSkills, else the source tree's resources when run from a build)
    // and the user's "Skills" folder (empty when the application-support folder is unavailable).
    static QString builtinSkillsDirectory();
    static QString userSkillsDirectory();
    // The official skills index: the service's web address + "/assets/skills/index.json".
    // Its text in an origin record marks a skill installed from the official index.
    static QString officialIndexURL();

    static QList<Skill> skillsInDirectory(const QString &folder);
    static QList<Skill> builtinSkills();
    static QList<Skill> userSkills();
    // Built-in skills first, then user skills; a built-in skill hides a user skill of the same
    // name (ignoring case) unless that one came from the official index.
    static QList<Skill> all();
    static QList<Skill> enabledSkills();
    static void setEnabled(bool enabled, const QString &name);
    static std::optional<Skill> enabledSkill(const QString &named);
    // The enabled skill a message beginning with "/name" invokes.
    static std::optional<Skill> slashSkill(const QString &message);
    // The Chinese description for a Chinese interface language, else nothing.
    std::optional<QString> localizedDescription(const QString &language) const;
    // Up to 30 relative paths of the regular files in the skill's folder, SKILL.md excepted.
    QStringList files() const;

    // The folder name the installer gives a skill of this name.
    static QString folderName(const QString &name);
    // The cache key of a user folder: "entry|mtime of its SKILL.md" for each entry, sorted.
    static QStringList folderFingerprint(const QString &folder);
    // Drops the cached user skills, so the next lookup reads the folder again.
    static void clearUserSkillsCache();

    // Official installs are recorded here by the installer, outside the skill folders, because
    // an origin file inside a folder travels with the folder's contents and can be forged.
    // A user skill takes a built-in skill's place only when both its origin and this record
    // say it came from the official index.
    static void setOfficialInstall(const QString &skillDirectory, bool official);
    static bool isOfficialInstall(const Skill &skill);

    // The user default that holds the lowercased names of switched-off skills.
    static const QString &disabledKey();
    static const QString &officialFoldersKey();
};

// The skill of one folder, or nothing when it has no valid SKILL.md.
std::optional<Skill> parseSkillManifest(const QString &folder);

// Reads a whole file as strict UTF-8 (at most `maxBytes`); throws FileSystemError otherwise.
QString readUtf8File(const QString &path, qint64 maxBytes);

// Case-sensitive ordering by Unicode code point (not UTF-16 unit).
bool codePointLess(const QString &a, const QString &b);

size_t qHash(const Skill &skill, size_t seed = 0);

} // namespace halvern
