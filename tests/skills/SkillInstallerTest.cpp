/*
 * Runs the skill installer against real folders and judges it by what is left on disk. Each test
 * writes a source skill below the sandbox, installs it through a blocking helper, then compares
 * the returned Skill, the entries of the user skills folder and the listing from
 * Skill::userSkills(). Refusals reach the tests as exceptions, which installErrorOf turns into an
 * optional error kind. The sandbox is rebuilt for each test and data row, and after each one the
 * staging area must be empty.
 */
#include "Await.h"
#include "TestRegistry.h"

#include "SkillInstallFixture.h"
#include "agent/skillinstall/SkillInstaller.h"

#include <QTest>

#include <sys/stat.h>

using namespace halvern;
using halvern::test::installErrorOf;
using halvern::test::InstallSandbox;
using halvern::test::writeFile;
using halvern::test::writeSkill;
using Kind = SkillInstallError::Kind;

namespace {

// Waits for the asynchronous install, so a refusal surfaces here as a thrown SkillInstallError
// that tests can catch directly.
Skill installFolder(const QString &folder)
{
    return test::await(SkillInstaller::installFromFolder(folder));
}

// A file that can't be opened gives the same empty result as an empty file, so compare only with
// text that is not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Joins the manifest name and the folder name, as in "My Skill@My-Skill-2", so one comparison
// shows both which skill is listed and where it landed.
QStringList userNames()
{
    QStringList names;
    for (const Skill &s : Skill::userSkills())
        names.append(s.name + QLatin1Char('@') + QFileInfo(s.directory).fileName());
    return names;
}

} // namespace

class SkillInstallerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<InstallSandbox> m_box;
    // Valid only between init and cleanup, because it reads through m_box.
    QString sources() const { return m_box->sources.path(); }

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows don't
    // see each other's installs.
    void init() { m_box = std::make_unique<InstallSandbox>(); }
    void cleanup()
    {
        // A failed QVERIFY returns at once and skips the reset below; the next init then replaces
        // the box.
        QVERIFY(m_box->stagingFolders().isEmpty()); // whatever the outcome
        m_box.reset();
    }

    void safeRelativePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "scripts/run.py" << true;
        // A backslash is an ordinary character in a POSIX file name, so this whole string is one
        // path part and its dots don't climb.
        QTest::newRow("backslash not examined") << "a\\..\\b" << true;
        // The refused paths all hold a part between slashes that is empty, "." or "..":
        // "/etc/passwd" begins with an empty part and "a/" ends with one.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("dot-dot") << "a/../b" << false;
        QTest::newRow("dot") << "./a" << false;
        QTest::newRow("doubled slash") << "a//b" << false;
        QTest::newRow("trailing slash") << "a/" << false;
    }
    void safeRelativePaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QCOMPARE(SkillInstaller::isSafeRelativePath(path), safe);
    }

    void installsACopyWithItsOrigin()
    {
        const QString source = writeSkill(sources(), "src/My Tool", "My Tool", "Does things");
        writeFile(source, "scripts/run.sh", "#!/bin/sh\n");
        // The owner's execute bit is set here so that the installed copy can be checked for it
        // below.
        QFile::setPermissions(source + "/scripts/run.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // This hidden file must be copied while .git and .DS_Store are not, so a leading dot alone
        // is no reason to leave something out.
        writeFile(source, ".env", "KEY=1");
        writeFile(source, ".git/config", "x");
        writeFile(source, "node_modules/m/index.js", "x");
        // The second node_modules shows that the folder is left out at depth too, not just at the
        // top.
        writeFile(source, "deep/node_modules/n.js", "x");
        writeFile(source, ".DS_Store", "x");
        QVERIFY(QFile::link(source + "/scripts/run.sh", source + "/link.sh"));
        // Opening a pipe for reading blocks until a writer appears, so a copy that treated it as a
        // file would hang.
        QVERIFY(::mkfifo(QFile::encodeName(source + "/pipe").constData(), 0600) == 0); // neither file nor folder
        // A marker that came with the files cannot claim another origin.
        writeFile(source, Skill::originFileName(), Skill::officialIndexURL().toUtf8());

        // The added slash must not reach the recorded origin, which is compared with the plain
        // source path below.
        const Skill installed = installFolder(source + "/");
        const QString folder = InstallSandbox::skillsFolder() + "/My-Tool";
        QCOMPARE(installed.name, QString("My Tool"));
        QCOMPARE(installed.directory, folder);
        QCOMPARE(installed.origin, std::optional<QString>(source));
        // The copy's marker holds the source path, so the official URL planted in the source was
        // replaced during the install.
        QCOMPARE(readAll(folder + "/" + Skill::originFileName()), source.toUtf8());
        QVERIFY(QFileInfo(folder + "/scripts/run.sh").isExecutable());
        QVERIFY(QFileInfo::exists(folder + "/.env"));
        // QFileInfo::exists follows links and calls a dangling one missing, so isSymLink is asked
        // as well to prove that no link was copied.
        for (const char *left : {"/.git", "/node_modules", "/deep/node_modules", "/.DS_Store", "/link.sh", "/pipe"})
            QVERIFY2(!QFileInfo::exists(folder + left) && !QFileInfo(folder + left).isSymLink(), left);
        QVERIFY(m_box->stagingFolders().isEmpty());
        QCOMPARE(InstallSandbox::skillsEntries(), QStringList{"My-Tool"});
        QCOMPARE(userNames(), QStringList{"My Tool@My-Tool"});
        QVERIFY(!Skill::isOfficialInstall(Skill::userSkills().first()));
        QVERIFY(QFileInfo::exists(source + "/.git/config")); // the source is never changed
    }

    void limits_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("bytesEach");
        QTest::addColumn<bool>("passes");
        // 99 files of 102400 bytes make 10137600 bytes, just under the 10485760 of 10 MiB, so this
        // row nears the count and total limits together.
        QTest::newRow("100 files of 100 KiB") << 99 << 100 * 1024 << true; // + SKILL.md = 100 files
        // SKILL.md brings the count to 101, and the files are tiny so that only the count can
        // cause the refusal.
        QTest::newRow("101 files") << 100 << 10 << false;
        QTest::newRow("a file of exactly 2 MiB") << 1 << 2 * 1024 * 1024 << true;
        QTest::newRow("a file of 2 MiB and one byte") << 1 << 2 * 1024 * 1024 + 1 << false;
        // Each file is exactly at the size allowed for one file and there are few of them, so only
        // the 12 MiB total is too much.
        QTest::newRow("more than 10 MiB in all") << 6 << 2 * 1024 * 1024 << false;
    }
    void limits()
    {
        QFETCH(int, files);
        QFETCH(int, bytesEach);
        QFETCH(bool, passes);
        const QString source = writeSkill(sources(), "big", "big", "Large");
        const QByteArray bytes(bytesEach, 'x');
        for (int i = 0; i < files; ++i)
            QVERIFY(writeFile(source, QString("data/%1.bin").arg(i), bytes));
        // No exception gives nullopt, which is what a passing row expects.
        const auto error = installErrorOf([&] { installFolder(source); });
        QCOMPARE(error, passes ? std::nullopt : std::optional<Kind>(Kind::tooLarge));
        QCOMPARE(InstallSandbox::skillsEntries(), passes ? QStringList{"big"} : QStringList{});
        QVERIFY(m_box->stagingFolders().isEmpty());
    }

    void folderWithoutManifestIsRefused()
    {
        writeFile(sources(), "plain/readme.md", "no skill here");
        QCOMPARE(installErrorOf([&] { installFolder(sources() + "/plain"); }), Kind::invalidManifest);
        // A refused install may or may not have created the skills folder, and both are accepted
        // as long as nothing is in it.
        QVERIFY(!QFileInfo::exists(InstallSandbox::skillsFolder()) || InstallSandbox::skillsEntries().isEmpty());
        QVERIFY(m_box->stagingFolders().isEmpty());
    }

    void builtinNamesAreRefused()
    {
        const QString source = writeSkill(sources(), "mine", "PDF", "Not the built-in one");
        QCOMPARE(installErrorOf([&] { installFolder(source); }), Kind::conflictsWithBuiltin);
        // Installs again because installErrorOf keeps only the kind, while the name in the payload
        // and message has to be read from the exception itself.
        try {
            installFolder(source);
        } catch (const SkillInstallError &e) {
            QCOMPARE(e.payload(), QString("PDF"));
            QVERIFY(e.localizedDescription().contains("PDF"));
        }
    }

    void destinationNaming()
    {
        // A folder that holds no skill is never overwritten.
        writeFile(InstallSandbox::skillsFolder(), "My-Skill/notes.txt", "mine");
        // "My Skill" maps to My-Skill, which the notes folder occupies, so the install moves on to
        // the suffix 2.
        installFolder(writeSkill(sources(), "a", "My Skill", "First"));
        QCOMPARE(userNames(), QStringList{"My Skill@My-Skill-2"});
        QCOMPARE(readAll(InstallSandbox::skillsFolder() + "/My-Skill/notes.txt"), QByteArray("mine"));

        // The same name in another case replaces that skill where it is.
        const Skill replaced = installFolder(writeSkill(sources(), "b", "my skill", "Second"));
        // The folder keeps its old spelling although the new name is "my skill"; only the manifest
        // name changes.
        QCOMPARE(replaced.directory, InstallSandbox::skillsFolder() + "/My-Skill-2");
        QCOMPARE(userNames(), QStringList{"my skill@My-Skill-2"});
        QCOMPARE(InstallSandbox::skillsEntries(), (QStringList{"My-Skill", "My-Skill-2"}));
    }

    void noFreeNameIsRefused()
    {
        // Tool plus Tool-2 to Tool-99 makes 99 folders, which uses up each name the installer will
        // try. They hold no manifest, so none counts as an older copy to replace.
        QDir().mkpath(InstallSandbox::skillsFolder() + "/Tool");
        for (int n = 2; n <= 99; ++n)
            QDir().mkpath(InstallSandbox::skillsFolder() + QString("/Tool-%1").arg(n));
        QCOMPARE(installErrorOf([&] { installFolder(writeSkill(sources(), "t", "Tool", "d")); }), Kind::invalidManifest);
        QCOMPARE(InstallSandbox::skillsEntries().size(), 99);
    }

    void failedFinalMoveKeepsTheOldCopy()
    {
        installFolder(writeSkill(sources(), "v1", "Tool", "Version one"));
        const QString staged = writeSkill(m_box->temporary.path(), "staged/Tool", "Tool", "Version two");
        // Every move works except the one that would put the new copy in place.
        const SkillInstaller::Mover failing = [](const QString &from, const QString &to) {
            // Matches just the step from a ".incoming-" name to a visible one. Moves to hidden
            // names and a move that brings the old copy back still go through, so commit can undo
            // its work.
            if (QFileInfo(from).fileName().startsWith(".incoming-") && !QFileInfo(to).fileName().startsWith("."))
                throw FileSystemError(to, "disk full");
            SkillInstaller::moveItem(from, to);
        };
        // The mover's own FileSystemError must come out of commit, not a SkillInstallError.
        QVERIFY_THROWS_EXCEPTION(FileSystemError, SkillInstaller::commit(staged, "origin", failing));
        QCOMPARE(InstallSandbox::skillsEntries(), QStringList{"Tool"});
        QCOMPARE(Skill::userSkills().first().description, QString("Version one"));
    }

    void movesAcrossFileSystems()
    {
        // The staging folder on a tmpfs, "Skills" on the disk: the move copies, then deletes.
        struct stat shm {}, data {};
        // A rename can't cross file systems, so the copying path runs only if the two device
        // numbers differ. On one device the test would prove nothing and is skipped.
        if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(appSupportDirectory()).constData(), &data) != 0
            || shm.st_dev == data.st_dev)
            QSKIP("no second file system at /dev/shm");
        QTemporaryDir tmpfs("/dev/shm/halvern-skills-XXXXXX");
        QVERIFY(tmpfs.isValid());
        // Qt takes its temporary folder from TMPDIR on Unix, which puts the staging folder on the
        // tmpfs.
        qputenv("TMPDIR", tmpfs.path().toUtf8());
        const Skill installed = installFolder(writeSkill(sources(), "x", "Across", "Moved between file systems"));
        QCOMPARE(installed.directory, InstallSandbox::skillsFolder() + "/Across");
        QVERIFY(QFileInfo::exists(installed.directory + "/SKILL.md"));
        // Nothing may remain on the source side once the copy is done.
        QVERIFY(QDir(tmpfs.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    void removal()
    {
        const Skill skill = installFolder(writeSkill(sources(), "r", "Remove Me", "d"));
        Skill::setEnabled(false, "Remove Me");
        SkillInstaller::remove(skill);
        QVERIFY(!QFileInfo::exists(skill.directory));
        QVERIFY(Skill::userSkills().isEmpty());
        // Removal also takes the name off the disabled list, so a later skill of that name starts
        // enabled. A missing key counts as an empty list.
        QVERIFY(UserDefaults::standard().array(Skill::disabledKey()).value_or(nlohmann::json::array()).empty());
    }

    void removalStaysInsideTheSkillsFolder_data()
    {
        // Qt Test calls this before init, when no sandbox exists, so the rows carry the words
        // OUTSIDE and SKILLS and the test swaps in real paths.
        QTest::addColumn<QString>("directory");
        QTest::newRow("outside") << "OUTSIDE";
        QTest::newRow("the folder itself") << "SKILLS";
        // The text starts with the skills folder yet resolves to a sibling of it, so comparing
        // prefixes without resolving ".." would let it through.
        QTest::newRow("climbing out") << "SKILLS/x/../../elsewhere";
        QTest::newRow("relative") << "Skills/x";
    }
    void removalStaysInsideTheSkillsFolder()
    {
        QFETCH(QString, directory);
        installFolder(writeSkill(sources(), "keep", "Keep", "d"));
        const QString outside = writeSkill(sources(), "outside", "Outside", "d");
        directory.replace("OUTSIDE", outside).replace("SKILLS", InstallSandbox::skillsFolder());
        // Starts from a valid manifest so that the directory is the only thing wrong with the
        // skill.
        Skill skill = *parseSkillManifest(outside);
        skill.directory = directory;
        QCOMPARE(installErrorOf([&] { SkillInstaller::remove(skill); }), Kind::cannotRemoveBuiltin);
        QVERIFY(QFileInfo::exists(outside + "/SKILL.md"));
        QCOMPARE(InstallSandbox::skillsEntries(), QStringList{"Keep"});

        // A genuine built-in skill is refused with the same kind, and its files stay.
        Skill builtin = Skill::builtinSkills().first();
        QCOMPARE(installErrorOf([&] { SkillInstaller::remove(builtin); }), Kind::cannotRemoveBuiltin);
        QVERIFY(QFileInfo::exists(builtin.directory + "/SKILL.md"));
    }

    void removingALinkedSkillKeepsItsTarget()
    {
        const QString outside = writeSkill(sources(), "linked", "Linked", "d");
        QDir().mkpath(InstallSandbox::skillsFolder());
        QVERIFY(QFile::link(outside, InstallSandbox::skillsFolder() + "/Linked"));
        // The listing follows a linked folder, so the skill appears although its files lie
        // elsewhere.
        const QList<Skill> user = Skill::userSkills();
        QCOMPARE(user.size(), 1);
        // Only the link may go; deleting through it would destroy the files it points to.
        SkillInstaller::remove(user.first());
        QVERIFY(InstallSandbox::skillsEntries().isEmpty());
        QVERIFY(QFileInfo::exists(outside + "/SKILL.md"));
    }

    void reinstallKeepsASwitchedOffSkillOff()
    {
        installFolder(writeSkill(sources(), "s1", "Quiet", "one"));
        Skill::setEnabled(false, "Quiet");
        installFolder(writeSkill(sources(), "s2", "Quiet", "two"));
        // Replacing a skill keeps its entry in the disabled list, unlike remove, which clears it.
        QVERIFY(!Skill::enabledSkill("Quiet"));
        QCOMPARE(Skill::userSkills().first().description, QString("two"));
    }

    void skillsInAFolder()
    {
        writeSkill(sources(), "set/b", "beta", "d");
        writeSkill(sources(), "set/group/a", "Alpha", "d");
        writeSkill(sources(), "set/group/a/inner", "inner", "d"); // a skill's own subfolders are not searched
        writeSkill(sources(), "set/x/y/z/deep", "deep", "d");     // four levels down
        QStringList names;
        for (const Skill &s : SkillInstaller::skills(sources() + "/set"))
            names.append(s.name);
        // Sorted by name and not by path, since set/b would come before set/group/a.
        QCOMPARE(names, (QStringList{"Alpha", "beta"}));

        // A manifest in the searched folder makes that folder the one result and hides the skills
        // below it.
        writeSkill(sources(), "set", "Root", "d");
        const QList<Skill> itself = SkillInstaller::skills(sources() + "/set");
        QCOMPARE(itself.size(), 1);
        QCOMPARE(itself.first().name, QString("Root"));
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in this .cpp file.
HALVERN_TEST(SkillInstallerTest)

#include "SkillInstallerTest.moc"
