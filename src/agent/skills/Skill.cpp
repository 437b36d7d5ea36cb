/*
 * Finds skills on disk, caches them and decides which of them the program may use.
 * parseSkillManifest() turns one folder into a Skill, and skillsInDirectory() does so for each
 * visible entry of a parent folder. builtinSkills() and userSkills() put separate mutex-guarded
 * caches in front of that scan; all() merges the two lists and enabledSkills() filters the result,
 * which the lookups by name and by slash message then search. The switched-off names and the
 * official-install records live in the user defaults, not in the skill folders, and are read
 * afresh on each query.
 */
#include "agent/skills/Skill.h"

#include "agent/skills/FrontMatter.h"
#include "model/folders/AppFolders.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/InstalledData.h"
#include "platform/errors/LocalizedError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <sys/stat.h>

#include "agent/core/UnicodeClasses.h"
#include "model/account/AccountService.h"

namespace halvern {

namespace {

constexpr qint64 kMaxOriginBytes = 64 * 1024;

QStringList visibleEntries(const QString &folder)
{
    // Without QDir::Hidden, names beginning with "." are left out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

void sortByName(QList<Skill> &skills)
{
    std::stable_sort(skills.begin(), skills.end(),
                     [](const Skill &a, const Skill &b) { return codePointLess(a.name, b.name); });
}

// A missing, oversized or undecodable origin file simply gives no origin; the skill itself stays
// in the list.
std::optional<QString> readOrigin(const QString &directory)
{
    try {
        return readUtf8File(directory + QLatin1Char('/') + Skill::originFileName(), kMaxOriginBytes);
    } catch (const LocalizedError &) {
        return std::nullopt;
    }
}

// The folder is empty until the first scan, which sets a "not read yet" state apart from an empty
// path that was scanned and gave no skills.
struct BuiltinCache {
    QMutex lock;
    std::optional<QString> folder;
    QList<Skill> skills;
};

BuiltinCache &builtinCache()
{
    static BuiltinCache cache;
    return cache;
}

// The list counts only while a fingerprint is set and both it and the folder match the current
// ones. The lock guards all three fields.
struct UserCache {
    QMutex lock;
    QString folder;
    std::optional<QStringList> fingerprint;
    QList<Skill> skills;
};

UserCache &userCache()
{
    static UserCache cache;
    return cache;
}

// A missing key gives an empty list, and array items that are not strings are skipped.
QStringList stringArray(const QString &key)
{
    QStringList out;
    const std::optional<nlohmann::json> array = UserDefaults::standard().array(key);
    if (!array)
        return out;
    for (const nlohmann::json &item : *array) {
        if (item.is_string())
            out.append(QString::fromStdString(item.get<std::string>()));
    }
    return out;
}

// A QSet has no stable order, so the values are sorted first; the same set is then stored as the
// same array each time.
void writeSortedStringSet(const QString &key, const QSet<QString> &values)
{
    QStringList sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end(), codePointLess);
    nlohmann::json array = nlohmann::json::array();
    for (const QString &v : sorted)
        array.push_back(v.toStdString());
    UserDefaults::standard().setArray(key, array);
}

} // namespace

// The orders differ above U+FFFF: U+1F600 starts with the unit D83D, so a UTF-16 comparison would
// put it before U+FF5E, while here it comes after.
bool codePointLess(const QString &a, const QString &b)
{
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

QString readUtf8File(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    // Only regular files: a FIFO or device would block or never end.
    if (!info.isFile())
        throw FileSystemError(path, QStringLiteral("No such file."));
    if (info.size() > maxBytes)
        throw FileSystemError(path, QStringLiteral("The file is too large."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(path, file.errorString());
    // The file may grow after the size check, so one byte more than allowed is requested. With a
    // limit of 65536, receiving 65537 bytes proves the file is too large without reading the rest.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(path, file.errorString());
    if (bytes.size() > maxBytes)
        throw FileSystemError(path, QStringLiteral("The file is too large."));
    // The flag keeps a leading byte order mark in the text; parseFrontMatter() strips it. decode()
    // converts only when its result is assigned to the QString, so hasError() has to be asked
    // after that line.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FileSystemError(path, QStringLiteral("The file is not valid UTF-8 text."));
    return text;
}

// A description is the one required field: without it the folder is no skill. The origin and the
// built-in flag are left at their defaults for the callers to fill in.
std::optional<Skill> parseSkillManifest(const QString &folder)
{
    QString text;
    try {
        text = readUtf8File(folder + QStringLiteral("/SKILL.md"), Skill::maxManifestBytes);
    } catch (const LocalizedError &) {
        return std::nullopt;
    }
    const FrontMatter fm = parseFrontMatter(text);
    if (fm.fields.isEmpty())
        return std::nullopt;
    const QString description = fm.fields.value(QStringLiteral("description"));
    if (description.isEmpty())
        return std::nullopt;
    Skill skill;
    const QString name = fm.fields.value(QStringLiteral("name"));
    // cleanPath() drops a trailing slash, without which fileName() would return an empty name for
    // "tools/pdf/" instead of "pdf".
    skill.name = name.isEmpty() ? QFileInfo(QDir::cleanPath(folder)).fileName() : name;
    skill.description = description;
    skill.directory = folder;
    const QString zh = fm.fields.value(QStringLiteral("description-zh"));
    if (!zh.isEmpty())
        skill.descriptionZh = zh;
    const QString zhHant = fm.fields.value(QStringLiteral("description-zh-hant"));
    if (!zhHant.isEmpty())
        skill.descriptionZhHant = zhHant;
    return skill;
}

const QString &Skill::originFileName()
{
    static const QString name = QStringLiteral(".dazirodav-origin");
    return name;
}

const QString &Skill::disabledKey()
{
    static const QString key = QStringLiteral("skills.disabled");
    return key;
}

const QString &Skill::officialFoldersKey()
{
    static const QString key = QStringLiteral("skills.officialFolders");
    return key;
}

// The first match wins. The environment override is taken as it stands, without a look at the
// disk, while the other places must exist as folders. An empty result makes skillsInDirectory()
// return no skills.
QString Skill::builtinSkillsDirectory()
{
    const QString overridden = qEnvironmentVariable("HALVERN_BUILTIN_SKILLS_DIR");
    if (!overridden.isEmpty())
        return overridden;
    const QString data = installedDataDirectory();
    if (!data.isEmpty()) {
        const QString installed = data + QStringLiteral("/BuiltinSkills");
        if (QFileInfo(installed).isDir())
            return installed;
    }
#ifdef HALVERN_SOURCE_BUILTIN_SKILLS_DIR
    // Run from a build folder: the skills of the source tree.
    const QString source = QStringLiteral(HALVERN_SOURCE_BUILTIN_SKILLS_DIR);
    if (QFileInfo(source).isDir())
        return source;
#endif
    return {};
}

QString Skill::userSkillsDirectory()
{
    try {
        return appSupportDirectory() + QStringLiteral("/Skills");
    } catch (const LocalizedError &) {
        return {};
    }
}

// Worked out on the first call and then fixed for the run. isOfficialInstall() compares an origin
// record with this text exactly, so both must be spelled alike.
QString Skill::officialIndexURL()
{
    static const QString url = [] {
        return AccountService::serviceBaseURL().resolved(QUrl(QStringLiteral("assets/skills/index.json"))).toString();
    }();
    return url;
}

QList<Skill> Skill::skillsInDirectory(const QString &folder)
{
    QList<Skill> skills;
    if (folder.isEmpty())
        return skills;
    // Plain files are listed too, but they drop out here because no SKILL.md can lie beneath them.
    for (const QString &entry : visibleEntries(folder)) {
        if (std::optional<Skill> skill = parseSkillManifest(folder + QLatin1Char('/') + entry))
            skills.append(*skill);
    }
    sortByName(skills);
    return skills;
}

QList<Skill> Skill::builtinSkills()
{
    // Read once per folder: the shipped skills do not change while the program runs.
    const QString folder = builtinSkillsDirectory();
    BuiltinCache &cache = builtinCache();
    // The lock is held during the scan, so threads that arrive together wait for one result
    // instead of each reading the folder.
    QMutexLocker locker(&cache.lock);
    if (cache.folder != folder) {
        QList<Skill> skills = skillsInDirectory(folder);
        for (Skill &s : skills)
            s.isBuiltin = true;
        cache.skills = skills;
        cache.folder = folder;
    }
    return cache.skills;
}

// Adding, removing or renaming a visible entry changes the list, and so does a new modification
// time on a SKILL.md. An entry without one is listed with time zero, as in "notes|0". Changes to
// other files in a skill folder go unnoticed, the origin file included, so code that alters those
// has to call clearUserSkillsCache().
QStringList Skill::folderFingerprint(const QString &folder)
{
    QStringList out;
    for (const QString &entry : visibleEntries(folder)) {
        double seconds = 0;
        struct stat st {};
        const QByteArray manifest = QFile::encodeName(folder + QLatin1Char('/') + entry + QStringLiteral("/SKILL.md"));
        if (::stat(manifest.constData(), &st) == 0)
            seconds = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
        out.append(entry + QLatin1Char('|') + QString::number(seconds, 'g', QLocale::FloatingPointShortest));
    }
    std::sort(out.begin(), out.end(), codePointLess);
    return out;
}

QList<Skill> Skill::userSkills()
{
    const QString folder = userSkillsDirectory();
    if (folder.isEmpty())
        return {};
    // Taken before the scan on purpose: if the folder changes while it is being read, the stored
    // fingerprint is already out of date and the next call scans again. Taken afterwards, it could
    // vouch for an old list.
    const QStringList fingerprint = folderFingerprint(folder);
    UserCache &cache = userCache();
    {
        QMutexLocker locker(&cache.lock);
        if (cache.fingerprint && cache.folder == folder && *cache.fingerprint == fingerprint)
            return cache.skills;
    }
    // Scanned without the lock; when two readers race, the later one's result stays.
    QList<Skill> skills = skillsInDirectory(folder);
    for (Skill &s : skills)
        s.origin = readOrigin(s.directory);
    QMutexLocker locker(&cache.lock);
    cache.folder = folder;
    cache.fingerprint = fingerprint;
    cache.skills = skills;
    return skills;
}

void Skill::clearUserSkillsCache()
{
    UserCache &cache = userCache();
    QMutexLocker locker(&cache.lock);
    // Resetting the fingerprint is enough to make the cache invalid; the folder may stay, since
    // userSkills() tests the fingerprint first.
    cache.fingerprint.reset();
    cache.skills.clear();
}

// Stores the bare folder name, not the path, so the parent has to be the user skill folder itself.
// For "Skills/pdf" the record is "pdf"; "Skills/a/pdf" is ignored, as it would otherwise be
// mistaken for the former.
void Skill::setOfficialInstall(const QString &skillDirectory, bool official)
{
    // Only folders directly inside the user skill folder are recorded.
    const QFileInfo info(QDir::cleanPath(skillDirectory));
    const QString userFolder = userSkillsDirectory();
    const QString folderName = info.fileName();
    if (userFolder.isEmpty() || folderName.isEmpty() || info.path() != QDir::cleanPath(userFolder))
        return;
    const QStringList current = stringArray(officialFoldersKey());
    QSet<QString> set(current.begin(), current.end());
    if (official)
        set.insert(folderName);
    else
        set.remove(folderName);
    writeSortedStringSet(officialFoldersKey(), set);
}

// Each test can only refuse. A skill without an origin fails the first one, because an empty
// optional differs from the URL text, and the stored record is consulted last.
bool Skill::isOfficialInstall(const Skill &skill)
{
    if (skill.isBuiltin || skill.origin != officialIndexURL())
        return false;
    const QString folder = userSkillsDirectory();
    if (folder.isEmpty())
        return false;
    const QFileInfo info(QDir::cleanPath(skill.directory));
    if (info.path() != QDir::cleanPath(folder))
        return false;
    return stringArray(officialFoldersKey()).contains(info.fileName());
}

// Take a built-in "PDF" and a user skill "pdf". If the user skill is an official install, its name
// is in officialNames, the built-in one is left out and the user one is added in the second loop.
// Otherwise "pdf" enters keptBuiltinNames and the user skill is hidden. User skills are checked
// against built-in names only, so two of them sharing a name both stay.
QList<Skill> Skill::all()
{
    const QList<Skill> user = userSkills();
    const QList<Skill> builtin = builtinSkills();

    QSet<QString> officialNames;
    for (const Skill &s : user) {
        if (isOfficialInstall(s))
            officialNames.insert(s.name.toLower());
    }
    QList<Skill> result;
    QSet<QString> keptBuiltinNames;
    for (const Skill &s : builtin) {
        const QString lower = s.name.toLower();
        if (officialNames.contains(lower))
            continue;
        keptBuiltinNames.insert(lower);
        result.append(s);
    }
    for (const Skill &s : user) {
        if (!keptBuiltinNames.contains(s.name.toLower()))
            result.append(s);
    }
    return result;
}

QList<Skill> Skill::enabledSkills()
{
    const QStringList disabledList = stringArray(disabledKey());
    const QSet<QString> disabled(disabledList.begin(), disabledList.end());
    QList<Skill> result;
    for (const Skill &s : all()) {
        // setEnabled() stores names in lower case, so the lookup must lower the name as well;
        // switching off "PDF" also switches off "pdf".
        if (!disabled.contains(s.name.toLower()))
            result.append(s);
    }
    return result;
}

void Skill::setEnabled(bool enabled, const QString &name)
{
    const QStringList current = stringArray(disabledKey());
    QSet<QString> set(current.begin(), current.end());
    if (enabled)
        set.remove(name.toLower());
    else
        set.insert(name.toLower());
    writeSortedStringSet(disabledKey(), set);
}

// Returns the first match in the order of all(), so a built-in skill is found before a user skill.
std::optional<Skill> Skill::enabledSkill(const QString &named)
{
    for (const Skill &s : enabledSkills()) {
        if (QString::compare(s.name, named, Qt::CaseInsensitive) == 0)
            return s;
    }
    return std::nullopt;
}

// The name runs from the slash to the first white space: "/pdf shorten this" stops at index 4 and
// looks up "pdf". A lone slash, or one followed by a space, has an empty name and gives nothing.
std::optional<Skill> Skill::slashSkill(const QString &message)
{
    const QString trimmed = message.trimmed();
    if (!trimmed.startsWith(QLatin1Char('/')))
        return std::nullopt;
    qsizetype end = 1;
    while (end < trimmed.size() && !trimmed.at(end).isSpace())
        ++end;
    const QString name = trimmed.mid(1, end - 1);
    if (name.isEmpty())
        return std::nullopt;
    return enabledSkill(name);
}

std::optional<QString> Skill::localizedDescription(const QString &language) const
{
    const QString code = language.toLower();
    if (!code.startsWith(QLatin1String("zh")))
        return std::nullopt;
    // Script or region decides: "zh-Hant" and "zh-TW" count as traditional, "zh" and "zh-CN" do
    // not. Whichever is chosen falls back to the other description, so the result is empty only
    // when the skill has neither.
    const bool traditional = code.contains(QLatin1String("hant")) || code.endsWith(QLatin1String("tw"))
        || code.endsWith(QLatin1String("hk"));
    if (traditional)
        return descriptionZhHant ? descriptionZhHant : descriptionZh;
    return descriptionZh ? descriptionZh : descriptionZhHant;
}

// Yields a single path component: "My Skill!" becomes "My-Skill-" and then "My-Skill", and ".git"
// becomes "git". Going by code point keeps a surrogate pair together, so it is either kept whole
// or replaced by one dash. A name with nothing left, such as "..", becomes "skill". Different
// names can map to the same folder name.
QString Skill::folderName(const QString &name)
{
    QString mapped;
    for (const uint c : name.toUcs4()) {
        if (isAlphanumericScalar(c) || c == '-' || c == '_' || c == '.')
            mapped.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
        else
            mapped.append(QLatin1Char('-'));
    }
    qsizetype start = 0;
    qsizetype end = mapped.size();
    auto trimmable = [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char('-'); };
    while (start < end && trimmable(mapped.at(start)))
        ++start;
    while (end > start && trimmable(mapped.at(end - 1)))
        --end;
    const QString result = mapped.mid(start, end - start);
    return result.isEmpty() ? QStringLiteral("skill") : result;
}

// Covers the fields operator== compares. An absent optional and an empty string are unequal but
// hash the same through value_or(), so has_value() is mixed in to tell them apart.
size_t qHash(const Skill &skill, size_t seed)
{
    return qHashMulti(seed, skill.name, skill.description, skill.directory, skill.descriptionZh.value_or(QString()),
                      skill.descriptionZh.has_value(), skill.descriptionZhHant.value_or(QString()),
                      skill.descriptionZhHant.has_value(), skill.isBuiltin, skill.origin.value_or(QString()),
                      skill.origin.has_value());
}

} // namespace halvern
