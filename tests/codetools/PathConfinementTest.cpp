/*
 * Checks how a path argument becomes an absolute path inside the project, and how such a path is
 * shown again. The tests build real folders and symbolic links, because the answer depends on
 * where links lead and not on the text alone. Resolving either returns a path with its links
 * followed or raises an error, which errorText turns into comparable text. It must also work for
 * files that do not exist yet, and without creating them.
 */
#include "CodeToolsFixture.h"
#include "TestRegistry.h"

#include "agent/codetools/PathConfinement.h"

using namespace halvern;
using namespace halvern::test;

class PathConfinementTest : public QObject {
    Q_OBJECT
private slots:
    // The expected column is the part after the project root, so an empty text means the root
    // itself. An absent, empty or blank path all lead there.
    void resolvesInsideTheProject_data()
    {
        QTest::addColumn<QVariant>("path"); // null: no path argument
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QVariant() << "";
        QTest::newRow("empty") << QVariant("") << "";
        QTest::newRow("blank") << QVariant(" \t\n ") << "";
        QTest::newRow("dot") << QVariant(".") << "";
        QTest::newRow("padded") << QVariant("  src/a.txt  ") << "/src/a.txt";
        QTest::newRow("dot-dot inside") << QVariant("./src/../src/a.txt") << "/src/a.txt";
        QTest::newRow("doubled slashes") << QVariant("src//a.txt") << "/src/a.txt";
        // Nothing below "new" exists. Missing parts are kept as written, so a path can be resolved
        // before its file is created.
        QTest::newRow("new folders") << QVariant("new/deeper/file.txt") << "/new/deeper/file.txt";
    }
    void resolvesInsideTheProject()
    {
        QFETCH(QVariant, path);
        QFETCH(QString, expected);
        Project project;
        project.write("src/a.txt", "a");
        const auto argument = path.isNull() ? std::nullopt : std::optional<QString>(path.toString());
        // Compared as plain text, which works only while project.root() contains no links itself,
        // since resolving follows them.
        QCOMPARE(CodeTools::resolvePath(argument, project.root()), project.root() + expected);
        QVERIFY(!project.exists("new")); // resolution creates nothing
    }

    // The second column is the path as the message repeats it: without the surrounding blanks, but
    // otherwise as given and not resolved.
    void refusesPathsOutside_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("climbs") << "../x" << "../x";
        QTest::newRow("climbs padded") << "  ../x " << "../x";
        QTest::newRow("absolute elsewhere") << "/etc/passwd" << "/etc/passwd";
        // "~" is refused and not taken as the name of a folder inside the project.
        QTest::newRow("home") << "~/notes.txt" << "~/notes.txt";
        QTest::newRow("link out") << "out/secret.txt" << "out/secret.txt";
        // The link exists but the rest does not. The existing part has to be followed first and
        // the missing tail added after it; judged by its text alone, the path would seem to lie
        // inside.
        QTest::newRow("link out, missing tail") << "out/new/file.txt" << "out/new/file.txt";
        QTest::newRow("dangling link out") << "dangling" << "dangling";
        QTest::newRow("dangling link out, below") << "dangling-dir/x.txt" << "dangling-dir/x.txt";
        QTest::newRow("relative link out") << "up/x" << "up/x";
    }
    void refusesPathsOutside()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        Project project;
        QTemporaryDir outside;
        QFile(outside.filePath("secret.txt")).open(QIODevice::WriteOnly);
        project.link(outside.path(), "out");
        project.link(outside.filePath("created-by-write.txt"), "dangling");
        project.link(outside.filePath("missing-folder"), "dangling-dir");
        // A relative target counts from the folder that holds the link, so "up" is the parent of
        // the project.
        project.link("..", "up");
        QCOMPARE(errorText([&] { CodeTools::resolvePath(path, project.root()); }),
                 "Path is outside the project folder: " + shown);
        // The dangling link names a file that a write would create outside. Refusing the path must
        // leave that file uncreated.
        QVERIFY(!QFileInfo::exists(outside.filePath("created-by-write.txt")));
    }

    // The missing project is reported first, whether or not a path was given.
    void noProjectFolder()
    {
        QCOMPARE(errorText([] { CodeTools::resolvePath(QStringLiteral("a.txt"), std::nullopt); }),
                 "No project folder is selected. Ask the user to choose one.");
        QCOMPARE(errorText([] { CodeTools::resolvePath(std::nullopt, std::nullopt); }),
                 "No project folder is selected. Ask the user to choose one.");
    }

    void absolutePathInsideDisplaysRelative()
    {
        Project project;
        project.write("src/a.txt", "a");
        const QString resolved = CodeTools::resolvePath(project.path("src/a.txt"), project.root());
        QCOMPARE(resolved, project.path("src/a.txt"));
        QCOMPARE(CodeTools::displayPath(resolved, project.root()), "src/a.txt");
        // The root would be an empty text relative to itself, so it is shown as a dot.
        QCOMPARE(CodeTools::displayPath(project.root(), project.root()), ".");
        QCOMPARE(CodeTools::displayPath("/etc/hosts", project.root()), "/etc/hosts");
        // Without a project there is nothing to shorten against, and the path comes back
        // untouched, even its "x/../y".
        QCOMPARE(CodeTools::displayPath(project.path("x/../y"), std::nullopt), project.path("x/../y"));
        // A sibling that only shares the prefix is not inside.
        QCOMPARE(CodeTools::displayPath(project.root() + "-other/a", project.root()), project.root() + "-other/a");
    }

    // The chosen project folder may itself be a link. The root has to be resolved like the path,
    // or a file given by its real path would look as if it lay outside. All three spellings lead
    // to the same real path.
    void projectReachedThroughALink()
    {
        Project project;
        project.write("src/a.txt", "a");
        QTemporaryDir holder;
        const QString viaLink = holder.filePath("proj");
        QVERIFY(QFile::link(project.root(), viaLink));
        QCOMPARE(CodeTools::resolvePath(viaLink + "/src/a.txt", viaLink), project.path("src/a.txt"));
        QCOMPARE(CodeTools::resolvePath(project.path("src/a.txt"), viaLink), project.path("src/a.txt"));
        QCOMPARE(CodeTools::resolvePath(QStringLiteral("src/a.txt"), viaLink), project.path("src/a.txt"));
        QCOMPARE(CodeTools::displayPath(project.path("src/a.txt"), viaLink), "src/a.txt");
    }

    void linksInsideAreFollowed()
    {
        Project project;
        project.write("real/a.txt", "a");
        project.link(project.path("real"), "alias");
        // This target is relative to the link's own folder, here the project root, while "alias"
        // uses an absolute target. Both kinds must be followed.
        project.link("real/a.txt", "file-link");
        project.link("real/new.txt", "dangling-inside");
        QCOMPARE(CodeTools::resolvePath(QStringLiteral("alias/a.txt"), project.root()), project.path("real/a.txt"));
        QCOMPARE(CodeTools::resolvePath(QStringLiteral("file-link"), project.root()), project.path("real/a.txt"));
        // A dangling link names the file it would create.
        QCOMPARE(CodeTools::resolvePath(QStringLiteral("dangling-inside"), project.root()), project.path("real/new.txt"));
    }

    // The two links point at each other, so following them never ends at a file. Resolving must
    // give up after a while and return something below the root; only that prefix is checked.
    void linkLoopStaysInsideAndUnresolved()
    {
        Project project;
        project.link("b", "a");
        project.link("a", "b");
        QCOMPARE(CodeTools::resolvePath(QStringLiteral("a/x"), project.root()).startsWith(project.root() + "/"), true);
    }

    void veryLongPathIsStillConfined()
    {
        Project project;
        const QString longName = QString(200, QLatin1Char('d'));
        QString relative;
        // 30 folders of 201 characters with their slash make 6030, more than the 4096 bytes of
        // PATH_MAX on Linux, so the system cannot resolve this path in one call.
        for (int i = 0; i < 30; ++i)
            relative += longName + "/";
        relative += "f.txt";
        QCOMPARE(CodeTools::resolvePath(relative, project.root()), project.path(relative));
        // The path has 31 parts, so the first 31 steps up lead back to the project root and the
        // other 40 climb out of it.
        const QString climb = relative + QStringLiteral("/..").repeated(31 + 40) + QStringLiteral("/x");
        // The fixed start of the message is 36 characters long. The rest repeats the path of
        // several thousand characters and is not compared.
        QCOMPARE(errorText([&] { CodeTools::resolvePath(climb, project.root()); }).left(36),
                 "Path is outside the project folder: ");
    }
};

HALVERN_TEST(PathConfinementTest)
#include "PathConfinementTest.moc"
