/*
 * Checks how skills are read from disk, merged, cached, switched off and looked up. Tests write
 * manifests into a temporary built-in folder, or into the user folder under the app support
 * directory, and then query the static functions of Skill. Those functions share state across
 * tests: an environment variable that names the built-in folder, two stored defaults and a cached
 * list of user skills. init resets all of it, and a test that changes files the cache doesn't
 * watch must clear the cache itself.
 */
#include "TestRegistry.h"

#include "SkillFixtures.h"
#include "agent/skills/Skill.h"
#include "model/folders/AppFolders.h"
#include "platform/defaults/UserDefaults.h"

#include <QtConcurrent>
#include <QTest>

#include <numeric>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace halvern;
using halvern::test::writeFile;
using halvern::test::writeSkill;

namespace {

// Keeps the order of the list, so comparing its result also checks sorting.
QStringList names(const QList<Skill> &skills)
{
    QStringList out;
    for (const Skill &s : skills)
        out.append(s.name);
    return out;
}

// Moves a file's modification time by `seconds`, so a change is seen even within one second.
void shiftModificationTime(const QString &path, int seconds)
{
    // A failed QVERIFY in a helper marks the test as failed but returns only from the helper; the
    // calling test carries on.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    QVERIFY(::stat(native.constData(), &st) == 0);
    struct timeval times[2];
    // The first entry is the access time and the second the modification time. Fractions of a
    // second are dropped, which doesn't matter for shifts of whole seconds.
    times[0] = { st.st_atim.tv_sec, 0 };
    times[1] = { st.st_mtim.tv_sec + seconds, 0 };
    QVERIFY(::utimes(native.constData(), times) == 0);
}

// Uses utimensat because it takes nanoseconds; utimes stops at microseconds, and a rounded time
// could look like a change to the cache.
void restoreModificationTime(const QString &path, const struct stat &before)
{
    const struct timespec times[2] = { before.st_atim, before.st_mtim };
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

} // namespace

class SkillLibraryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_builtinDir;
    // Lies in the app support folder and not in a temporary one, so it outlives a test and init
    // has to delete it.
    QString m_user;
    const QTemporaryDir &builtin() const { return *m_builtinDir; }

private slots:
    // The order is free except that m_user must be set before it is removed. Leaving out a step
    // would let one test's folders, switched-off names, official records or cached list leak into
    // the next.
    void init()
    {
        // Assigning a new object destroys the previous QTemporaryDir, which deletes the last
        // test's built-in folder.
        m_builtinDir = std::make_unique<QTemporaryDir>();
        qputenv("HALVERN_BUILTIN_SKILLS_DIR", builtin().path().toUtf8());
        m_user = appSupportDirectory() + "/Skills";
        QDir(m_user).removeRecursively();
        UserDefaults::standard().remove(Skill::disabledKey());
        UserDefaults::standard().remove(Skill::officialFoldersKey());
        Skill::clearUserSkillsCache();
    }

    void foldersAndOfficialIndex()
    {
        QCOMPARE(Skill::builtinSkillsDirectory(), builtin().path());
        QCOMPARE(Skill::userSkillsDirectory(), appSupportDirectory() + "/Skills");
        QVERIFY(Skill::officialIndexURL().startsWith("https://"));
        QVERIFY(Skill::officialIndexURL().endsWith("/assets/skills/index.json"));
        // Looking never creates the user folder.
        QVERIFY(Skill::userSkills().isEmpty());
        // The listing just above must not have created the folder as a side effect.
        QVERIFY(!QFileInfo::exists(m_user));
    }

    void manifestFields()
    {
        // With an empty name the skill takes the name of its folder.
        const QString dir = writeSkill(builtin().path(), "pdf-tools", "", "Work with PDF files");
        std::optional<Skill> skill = parseSkillManifest(dir);
        QVERIFY(skill);
        QCOMPARE(skill->name, QString("pdf-tools"));
        QCOMPARE(skill->description, QString("Work with PDF files"));
        QCOMPARE(skill->directory, dir);
        // isBuiltin stays false even for a folder in the built-in place: parsing one manifest
        // doesn't set it, while builtinSkills() does.
        QVERIFY(!skill->descriptionZh && !skill->descriptionZhHant && !skill->origin && !skill->isBuiltin);

        writeFile(builtin().path(), "zh/SKILL.md",
                  "---\nname:\ndescription: d\ndescription-zh: 简体\ndescription-zh-hant: 繁體\n---\n");
        skill = parseSkillManifest(builtin().path() + "/zh");
        QVERIFY(skill);
        QCOMPARE(skill->name, QString("zh"));
        QCOMPARE(skill->descriptionZh, std::optional<QString>(QStringLiteral("简体")));
        QCOMPARE(skill->descriptionZhHant, std::optional<QString>(QStringLiteral("繁體")));

        // A key without a value counts as absent, so the optional stays unset and doesn't hold an
        // empty string. The name line is missing altogether here, which is also allowed.
        writeFile(builtin().path(), "emptyzh/SKILL.md", "---\ndescription: d\ndescription-zh:\n---\n");
        skill = parseSkillManifest(builtin().path() + "/emptyzh");
        QVERIFY(skill && !skill->descriptionZh);
    }

    void invalidManifests_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("first line not delimiter") << QByteArray("# Title\n---\ndescription: d\n---\n");
        // The delimiter must be the very first line; blank lines before it are not skipped.
        QTest::newRow("blank first line") << QByteArray("\n---\ndescription: d\n---\n");
        QTest::newRow("no closing delimiter") << QByteArray("---\nname: n\ndescription: d\n");
        QTest::newRow("no description") << QByteArray("---\nname: n\n---\nbody");
        // Indented lines are not joined to the key above them, so the description stays empty and
        // the manifest is refused.
        QTest::newRow("empty description with indented lines")
            << QByteArray("---\nname: n\ndescription:\n  one\n  two\n---\n");
        // A lone 0xE9 is "é" in Latin-1 but not valid UTF-8, so the file is refused and not read
        // with a replacement character.
        QTest::newRow("not utf-8") << QByteArray("---\nname: n\ndescription: caf\xe9\n---\n");
        // 0xE6 opens a sequence of three bytes, and a line feed comes where the third should be.
        QTest::newRow("truncated utf-8") << QByteArray("---\ndescription: \xe6\x97\n---\n");
        QTest::newRow("no fields") << QByteArray("---\n---\nbody");
        QTest::newRow("empty file") << QByteArray();
    }
    void invalidManifests()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(writeFile(builtin().path(), "bad/SKILL.md", bytes));
        QVERIFY(!parseSkillManifest(builtin().path() + "/bad"));
        // The listing must drop the folder quietly, just as the direct parse gives no skill.
        QVERIFY(Skill::builtinSkills().isEmpty());
    }

    void equivalentLineEndsParseAlike()
    {
        writeFile(builtin().path(), "lf/SKILL.md", "---\nname: same\ndescription: d\n---\nbody\n");
        // Begins with the UTF-8 byte order mark and ends lines with CR LF. If the mark stayed, the
        // first line would not equal the delimiter; if the CR stayed, the values would differ.
        writeFile(builtin().path(), "crlf/SKILL.md", "\xef\xbb\xbf---\r\nname: same\r\ndescription: d\r\n---\r\nbody\r\n");
        const auto a = parseSkillManifest(builtin().path() + "/lf");
        const auto b = parseSkillManifest(builtin().path() + "/crlf");
        QVERIFY(a && b);
        QCOMPARE(a->name, b->name);
        QCOMPARE(a->description, b->description);
    }

    void unreadableEntriesAreSkipped()
    {
        writeSkill(builtin().path(), "good", "good", "fine");
        // A manifest lying directly in the skills folder is no skill, because each skill needs its
        // own folder.
        writeFile(builtin().path(), "loose-file.md", "---\ndescription: d\n---\n");
        writeSkill(builtin().path(), ".hidden", "hidden", "never listed");
        // Here SKILL.md is itself a folder, so its existence alone proves nothing.
        QDir(builtin().path()).mkpath("dir-manifest/SKILL.md");
        QDir(builtin().path()).mkpath("fifo");
        // Opening a pipe without a writer would block the whole listing, so the kind of file has
        // to be known before it is read.
        QVERIFY(::mkfifo(QFile::encodeName(builtin().path() + "/fifo/SKILL.md").constData(), 0600) == 0);
        QVERIFY(QFile::link(builtin().path() + "/missing", builtin().path() + "/dangling"));
        // A link to itself can't be resolved and must end in an error, not in an endless walk.
        QVERIFY(QFile::link(builtin().path() + "/loop", builtin().path() + "/loop"));
        QDir(builtin().path()).mkpath("huge");
        // The header adds 23 bytes to maxManifestBytes, so the file is just over the limit. Its
        // fields are valid, which leaves the size as the only reason to skip it.
        writeFile(builtin().path(), "huge/SKILL.md",
                  "---\ndescription: d\n---\n" + QByteArray(Skill::maxManifestBytes, 'x'));
        const QList<Skill> skills = Skill::builtinSkills();
        QCOMPARE(names(skills), QStringList { "good" });
        QVERIFY(skills.first().isBuiltin);
    }

    void unreadableFolderGivesFewerSkills()
    {
        // The superuser can read folders of mode 0, so the checks below would fail for no fault of
        // the code.
        if (::geteuid() == 0)
            QSKIP("permissions do not stop the superuser");
        writeSkill(m_user, "open", "open", "readable");
        const QString locked = writeSkill(m_user, "locked", "locked", "unreadable");
        // Mode 0 is undone after the check so that the next init can delete the folder.
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
        QCOMPARE(names(Skill::userSkills()), QStringList { "open" });
        ::chmod(QFile::encodeName(locked).constData(), 0700);
        QVERIFY(::chmod(QFile::encodeName(m_user).constData(), 0) == 0);
        // Forces a fresh read, so the empty result comes from the locked folder and not from the
        // earlier list.
        Skill::clearUserSkillsCache();
        QVERIFY(Skill::userSkills().isEmpty());
        ::chmod(QFile::encodeName(m_user).constData(), 0700);
    }

    void missingBuiltinFolderGivesNone()
    {
        // Needs no undoing, since init sets the variable again for the next test.
        qputenv("HALVERN_BUILTIN_SKILLS_DIR", (builtin().path() + "/nowhere").toUtf8());
        QVERIFY(Skill::builtinSkills().isEmpty());
        QVERIFY(Skill::all().isEmpty());
    }

    void sortedByCodePoint()
    {
        writeSkill(builtin().path(), "a", "beta", "d");
        writeSkill(builtin().path(), "b", "Zulu", "d");
        writeSkill(builtin().path(), "c", "alpha", "d");
        // The emoji is stored as surrogates beginning with 0xD83D, so comparing UTF-16 units would
        // put it before U+FF21. By code point, 0x1F600 comes after 0xFF21.
        writeSkill(builtin().path(), "d", QStringLiteral("\U0001F600emoji"), "d");
        writeSkill(builtin().path(), "e", QStringLiteral("\uFF21wide"), "d");
        // "Zulu" leads because capital letters have lower code points than small ones; the folder
        // names a to e play no part.
        QCOMPARE(names(Skill::builtinSkills()),
                 QStringList({ "Zulu", "alpha", "beta", QStringLiteral("\uFF21wide"), QStringLiteral("\U0001F600emoji") }));
    }

    void builtinHidesUserSkillUnlessOfficial()
    {
        writeSkill(builtin().path(), "pdf", "pdf", "built-in pdf");
        writeSkill(builtin().path(), "docx", "docx", "built-in docx");
        const QString userPdf = writeSkill(m_user, "PDF", "PDF", "user pdf");
        writeSkill(m_user, "notes", "notes", "user notes");

        // Built-in skills come first and user skills follow, each group sorted by itself, so
        // "notes" stands after "pdf". The user's "PDF" is hidden because names are matched without
        // regard to case.
        QCOMPARE(names(Skill::all()), QStringList({ "docx", "pdf", "notes" }));

        // Installed from the official index (origin and the installer's record): the user's copy
        // takes the built-in skill's place.
        QVERIFY(writeFile(userPdf, ".dazirodav-origin", Skill::officialIndexURL().toUtf8()));
        Skill::setOfficialInstall(userPdf, true);
        // The origin file is not among the things the cache watches, so without this the old list,
        // with no origin, would be used again.
        Skill::clearUserSkillsCache();
        const QList<Skill> all = Skill::all();
        // The user's copy sits where the built-in one stood and is not moved in among the user
        // skills.
        QCOMPARE(names(all), QStringList({ "docx", "PDF", "notes" }));
        QVERIFY(!all.at(1).isBuiltin);
        QCOMPARE(all.at(1).origin, std::optional<QString>(Skill::officialIndexURL()));

        // No cache clearing is needed here: the record is consulted on each call to all() and is
        // not part of the cached list.
        Skill::setOfficialInstall(userPdf, false);
        QCOMPARE(names(Skill::all()), QStringList({ "docx", "pdf", "notes" }));
    }

    void forgedOriginCannotOverrideBuiltin_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<bool>("recorded");
        // Each row lacks one of the two conditions. The marker must equal the official URL and the
        // installer must have recorded the folder; either alone leaves the built-in skill in
        // place.
        QTest::newRow("official text without record") << Skill::officialIndexURL().toUtf8() << false;
        QTest::newRow("other origin with record") << QByteArray("https://example.com/index.json") << true;
        // The marker is compared exactly, so even a trailing line feed makes it a different
        // origin.
        QTest::newRow("official text with line end") << (Skill::officialIndexURL() + "\n").toUtf8() << true;
    }
    void forgedOriginCannotOverrideBuiltin()
    {
        QFETCH(QByteArray, origin);
        QFETCH(bool, recorded);
        writeSkill(builtin().path(), "pdf", "pdf", "built-in pdf");
        const QString userPdf = writeSkill(m_user, "pdf", "Pdf", "user pdf");
        QVERIFY(writeFile(userPdf, ".dazirodav-origin", origin));
        if (recorded)
            Skill::setOfficialInstall(userPdf, true);
        const QList<Skill> all = Skill::all();
        QCOMPARE(names(all), QStringList { "pdf" });
        QVERIFY(all.first().isBuiltin);
        // The skill returned is the built-in one itself, untouched by the marker in the user's
        // folder.
        QVERIFY(!all.first().origin);
    }

    void officialRecordOutsideUserFolderIsIgnored()
    {
        writeSkill(builtin().path(), "pdf", "pdf", "built-in");
        const QString userPdf = writeSkill(m_user, "pdf", "pdf", "user");
        writeFile(userPdf, ".dazirodav-origin", Skill::officialIndexURL().toUtf8());
        // The record holds bare folder names, so accepting this path would store "pdf" and wrongly
        // mark the user's folder of that name.
        Skill::setOfficialInstall(builtin().path() + "/pdf", true); // same folder name, other place
        QVERIFY(Skill::all().first().isBuiltin);
        QVERIFY(!UserDefaults::standard().contains(Skill::officialFoldersKey()));
        Skill::setOfficialInstall(m_user + "/pdf", true);
        // Only the last part of the path is stored, not the full path.
        QCOMPARE(UserDefaults::standard().array(Skill::officialFoldersKey())->dump(), std::string("[\"pdf\"]"));
        QVERIFY(!Skill::all().first().isBuiltin);
    }

    void userSkillsKeepOriginAndDuplicates()
    {
        const QString a = writeSkill(m_user, "one", "same", "first");
        writeSkill(m_user, "two", "same", "second");
        // The spaces around the path must survive, as the origin is kept exactly as written.
        writeFile(a, ".dazirodav-origin", "  /some/folder  ");
        const QList<Skill> user = Skill::userSkills();
        // Two user skills with the same name are both listed; only a clash with a built-in skill
        // hides one.
        QCOMPARE(names(user), QStringList({ "same", "same" }));
        QCOMPARE(user.first().origin, std::optional<QString>("  /some/folder  "));
        QVERIFY(!user.last().origin);
        QCOMPARE(Skill::all().size(), 2);
    }

    void disabledSkills()
    {
        writeSkill(builtin().path(), "b", "Builtin", "d");
        writeSkill(m_user, "u", "UserSkill", "d");
        Skill::setEnabled(false, "USERSKILL");
        // No skill has this name. It is stored all the same, so a name can be switched off before
        // its skill exists.
        Skill::setEnabled(false, "zeta");
        Skill::setEnabled(false, "Alpha");
        // Names are stored in lower case and sorted, whatever order and spelling they came in.
        QCOMPARE(UserDefaults::standard().array(Skill::disabledKey())->dump(),
                 std::string("[\"alpha\",\"userskill\",\"zeta\"]"));
        QCOMPARE(names(Skill::enabledSkills()), QStringList { "Builtin" });
        QVERIFY(!Skill::enabledSkill("userskill"));
        QVERIFY(!Skill::enabledSkill("UserSkill"));
        QCOMPARE(Skill::enabledSkill("BUILTIN")->name, QString("Builtin"));
        // A third spelling of the name still finds the stored "userskill" and removes it, leaving
        // the other two entries alone.
        Skill::setEnabled(true, "UserSkill");
        QCOMPARE(UserDefaults::standard().array(Skill::disabledKey())->dump(), std::string("[\"alpha\",\"zeta\"]"));
        QCOMPARE(names(Skill::enabledSkills()), QStringList({ "Builtin", "UserSkill" }));
    }

    void disabledListWithOtherValuesIsTolerated()
    {
        writeSkill(m_user, "u", "u", "d");
        // The number and the null are passed over, and the text entry after them still counts.
        UserDefaults::standard().setArray(Skill::disabledKey(), nlohmann::json::array({ 1, nullptr, "u" }));
        QVERIFY(Skill::enabledSkills().isEmpty());
        // A plain string under the key is not a list, so nothing is switched off, although its
        // text names the skill.
        UserDefaults::standard().setString(Skill::disabledKey(), "u");
        QCOMPARE(Skill::enabledSkills().size(), 1);
    }

    void slashCommands_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("found");
        QTest::newRow("name and text") << "/pdf convert this" << "pdf";
        // White space before the slash is ignored, and a line feed ends the name just as a space
        // does.
        QTest::newRow("other case") << "  /PDF\nplease" << "pdf";
        QTest::newRow("name only") << "/pdf" << "pdf";
        // The name must follow the slash directly, so this is not a command.
        QTest::newRow("slash and space") << "/ pdf" << "";
        QTest::newRow("slash alone") << "/" << "";
        QTest::newRow("no slash") << "pdf please" << "";
        QTest::newRow("unknown") << "/word" << "";
        QTest::newRow("disabled") << "/off" << "";
    }
    void slashCommands()
    {
        QFETCH(QString, message);
        QFETCH(QString, found);
        writeSkill(m_user, "pdf", "pdf", "d");
        writeSkill(m_user, "off", "off", "d");
        Skill::setEnabled(false, "off");
        const std::optional<Skill> skill = Skill::slashSkill(message);
        // A null QString compares equal to an empty one, so an empty cell in the table means that
        // no skill was found.
        QCOMPARE(skill ? skill->name : QString(), found);
    }

    void cacheFollowsManifestTimes()
    {
        const QString dir = writeSkill(m_user, "s", "s", "first");
        // This first listing fills the cache that the next steps try to keep or to invalidate.
        QCOMPARE(Skill::userSkills().first().description, QString("first"));

        // Another file of the skill, its origin file included, leaves the cached list alone.
        writeFile(dir, "reference.md", "more");
        writeFile(dir, ".dazirodav-origin", "/x");
        struct stat before {};
        // Taken before the rewrite, so that the old time can be put back and the new content stays
        // unnoticed.
        QVERIFY(::stat(QFile::encodeName(dir + "/SKILL.md").constData(), &before) == 0);
        // Leaves out the name on purpose: from here on the skill is named after its folder, which
        // the renaming step below relies on.
        writeFile(dir, "SKILL.md", "---\ndescription: second\n---\n");
        restoreModificationTime(dir + "/SKILL.md", before);
        QCOMPARE(Skill::userSkills().first().description, QString("first"));
        QVERIFY(!Skill::userSkills().first().origin);

        // Touching SKILL.md re-reads the folder.
        shiftModificationTime(dir + "/SKILL.md", 5);
        QCOMPARE(Skill::userSkills().first().description, QString("second"));
        QCOMPARE(Skill::userSkills().first().origin, std::optional<QString>("/x"));

        // So does renaming the folder.
        QVERIFY(QDir(m_user).rename("s", "renamed"));
        QCOMPARE(Skill::userSkills().first().name, QString("renamed"));

        // Clearing the cache re-reads too.
        writeFile(m_user + "/renamed", ".dazirodav-origin", "/y");
        Skill::clearUserSkillsCache();
        QCOMPARE(Skill::userSkills().first().origin, std::optional<QString>("/y"));
    }

    void fingerprint()
    {
        writeSkill(m_user, "b", "b", "d");
        QDir(m_user).mkpath("a-empty");
        QDir(m_user).mkpath(".hidden");
        // Each entry is the folder name, a bar and a value for its manifest. A folder without one
        // gets 0, and hidden folders are left out, which makes two entries from three folders.
        const QStringList fp = Skill::folderFingerprint(m_user);
        QCOMPARE(fp.size(), 2);
        QCOMPARE(fp.first(), QString("a-empty|0"));
        QVERIFY(fp.last().startsWith("b|"));
        QVERIFY(fp.last() != "b|0");
        // A missing folder gives an empty list and no error.
        QVERIFY(Skill::folderFingerprint(m_user + "/missing").isEmpty());
    }

    void localizedDescriptions_data()
    {
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("zhHant");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // Other languages get nothing, even when both Chinese texts exist.
        QTest::newRow("english") << "简" << "繁" << "en" << "";
        QTest::newRow("simplified") << "简" << "繁" << "zh-Hans" << "简";
        QTest::newRow("traditional") << "简" << "繁" << "zh-Hant" << "繁";
        // The regions TW and HK imply the traditional script, and the code may use a hyphen or an
        // underscore.
        QTest::newRow("taiwan") << "简" << "繁" << "zh-TW" << "繁";
        QTest::newRow("hong kong") << "简" << "繁" << "zh_HK" << "繁";
        // If the wanted script is missing, the other Chinese text is used before giving up.
        QTest::newRow("traditional falls back") << "简" << "" << "zh-Hant" << "简";
        QTest::newRow("simplified falls back") << "" << "繁" << "zh" << "繁";
        QTest::newRow("neither") << "" << "" << "zh-Hans" << "";
        QTest::newRow("upper-case code") << "简" << "繁" << "ZH-HANT" << "繁";
    }
    void localizedDescriptions()
    {
        QFETCH(QString, zh);
        QFETCH(QString, zhHant);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        Skill skill;
        // An empty cell stands for an unset field, so the optional is left alone and not filled
        // with an empty string.
        if (!zh.isEmpty())
            skill.descriptionZh = zh;
        if (!zhHant.isEmpty())
            skill.descriptionZhHant = zhHant;
        QCOMPARE(skill.localizedDescription(language).value_or(QString()), expected);
    }

    void folderNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        // The space and the "!" both become hyphens, and the one at the end is trimmed:
        // "My-Skill-" gives "My-Skill".
        QTest::newRow("spaces and punctuation") << "My Skill!" << "My-Skill";
        // Each character is replaced by itself, so two spaces give two hyphens.
        QTest::newRow("runs kept") << "a  b" << "a--b";
        // Nothing is left after trimming dots, so the fixed name "skill" is used. This keeps ".."
        // from ever becoming a folder name.
        QTest::newRow("two dots") << ".." << "skill";
        QTest::newRow("only hyphens") << "---" << "skill";
        QTest::newRow("empty") << "" << "skill";
        QTest::newRow("kept characters") << "x_y.z-1" << "x_y.z-1";
        // The slashes turn into hyphens, giving "..-etc-passwd", and the leading dots and hyphen
        // are trimmed. The result is a single folder name.
        QTest::newRow("path separators") << "../etc/passwd" << "etc-passwd";
        QTest::newRow("letters of any script") << QStringLiteral("技能 café") << QStringLiteral("技能-café");
        QTest::newRow("emoji") << QStringLiteral("a\U0001F600") << "a";
    }
    void folderNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QCOMPARE(Skill::folderName(name), folder);
    }

    // Readers on several threads share the cached user list while some of them clear it. Each must
    // still see a complete list, never a half-filled one.
    void concurrentReadersAgree()
    {
        writeSkill(builtin().path(), "b", "b", "d");
        for (int i = 0; i < 20; ++i)
            writeSkill(m_user, QString("u%1").arg(i), QString("u%1").arg(i), "d");
        QList<int> rounds(64);
        std::iota(rounds.begin(), rounds.end(), 0);
        const QList<int> counts = QtConcurrent::blockingMapped(rounds, [](int round) {
            // Rounds 0, 8, 16 and so on up to 56 clear the cache, which makes eight of the 64.
            if (round % 8 == 0)
                Skill::clearUserSkillsCache();
            return int(Skill::all().size());
        });
        // One built-in and 20 user skills make 21. The counts are compared after the parallel
        // part, on the test's own thread.
        for (int c : counts)
            QCOMPARE(c, 21);
    }

    void equalityAndHash()
    {
        Skill a;
        a.name = "n";
        a.description = "d";
        Skill b = a;
        QVERIFY(a == b);
        // Equal skills must hash alike, or a QHash or QSet could hold the same skill twice.
        QCOMPARE(qHash(a), qHash(b));
        // An origin that is set but null differs from no origin at all, so comparing only the text
        // would miss the difference.
        b.origin = QString();
        QVERIFY(!(a == b));
    }
};

// The .moc include below supplies the meta-object code for the Q_OBJECT class, which has no header
// of its own.
HALVERN_TEST(SkillLibraryTest)
#include "SkillLibraryTest.moc"
