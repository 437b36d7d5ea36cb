/*
 * Runs the write and edit tools on files in a project folder and checks three things: the reply
 * text, the bytes on disk and the changes recorded for a message. The tests call the tools through
 * two small helpers that wait for the result, and failures are compared by their error text. The
 * replacement rules are also tested directly on strings, without files. The last tests cover which
 * paths count as sensitive, by name and through links. Each test that touches files builds its own
 * project, so none depends on another.
 */
#include "CodeToolsFixture.h"
#include "TestRegistry.h"

#include "agent/codetools/CodeToolRuns.h"
#include "agent/codetools/FileChangeStore.h"
#include "agent/codetools/FileText.h"
#include "agent/codetools/WriteAndEdit.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace halvern;
using namespace halvern::test;
using json = nlohmann::json;

class WriteEditTest : public QObject {
    Q_OBJECT

    QString write(const Project &project, const json &arguments, std::optional<QUuid> message = std::nullopt)
    {
        // Without a message id the call passes none on, which suits the tests that do not look at
        // recorded changes.
        return await(CodeTools::runWrite(arguments, project.root(), message));
    }
    QString edit(const Project &project, const json &arguments, std::optional<QUuid> message = std::nullopt)
    {
        return await(CodeTools::runEdit(arguments, project.root(), message));
    }

private slots:
    void writeCreatesFoldersAndReportsTheDiff()
    {
        Project project;
        const QUuid message = QUuid::createUuid();
        // The file did not exist, so its whole content shows up as added lines after the line that
        // names the path.
        QCOMPARE(write(project, {{"path", "new/dir/a.txt"}, {"content", "one\ntwo"}}, message),
                 "Wrote new/dir/a.txt.\n--- diff ---\n--- a/new/dir/a.txt\n+++ b/new/dir/a.txt\n@@\n+one\n+two");
        QCOMPARE(project.read("new/dir/a.txt"), QByteArray("one\ntwo"));
        const auto entries = FileChangeStore::entries(message);
        QVERIFY(entries && entries->size() == 1);
        // Both missing folders are recorded, the outer before the inner, as full paths.
        QCOMPARE(entries->front().createdDirectories, (QStringList{project.path("new"), project.path("new/dir")}));
        // There was no earlier file whose content could be kept, so the entry has no blob.
        QVERIFY(!entries->front().blob);
    }

    void writeEmptyOverThreeLines()
    {
        Project project;
        project.write("f.txt", "a\nb\nc");
        // The diff ends in a bare "+" because an empty new text counts as one empty line, although
        // the file on disk then holds zero bytes.
        QCOMPARE(write(project, {{"path", "f.txt"}, {"content", ""}}),
                 "Wrote f.txt.\n--- diff ---\n--- a/f.txt\n+++ b/f.txt\n@@\n-a\n-b\n-c\n+");
        QCOMPARE(project.read("f.txt"), QByteArray());
    }

    void writeSameContent()
    {
        Project project;
        project.write("f.txt", "same\n");
        // Writing what is already there succeeds like any other write; just the diff part differs.
        QCOMPARE(write(project, {{"path", "f.txt"}, {"content", "same\n"}}), "Wrote f.txt.\n--- diff ---\n(no changes)");
    }

    void writeFailures_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("onto a folder") << "{\"path\":\"src\",\"content\":\"x\"}" << "src is not a regular file.";
        // Without a path the tool falls back to the project folder itself, which the error names
        // as ".".
        QTest::newRow("no path") << "{\"content\":\"x\"}" << ". is not a regular file.";
        QTest::newRow("onto a fifo") << "{\"path\":\"pipe\",\"content\":\"x\"}" << "pipe is not a regular file.";
        QTest::newRow("no content") << "{\"path\":\"keep.txt\"}" << "Missing content.";
        QTest::newRow("content not text") << "{\"path\":\"keep.txt\",\"content\":3}" << "Missing content.";
        // These arguments are wrong twice, with a path outside and no content. The path error must
        // win, so the path is checked first.
        QTest::newRow("bad path first") << "{\"path\":\"../x\"}" << "Path is outside the project folder: ../x";
        // The link lies inside the project but its target does not, and the target does not exist
        // yet. A plain write through the link would create it.
        QTest::newRow("dangling link out") << "{\"path\":\"escape\",\"content\":\"x\"}"
                                           << "Path is outside the project folder: escape";
    }
    void writeFailures()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, expected);
        Project project;
        project.mkdir("src");
        project.write("keep.txt", "keep");
        // Opening a pipe for writing can block until a reader appears, so the tool has to refuse
        // it by file type before it opens it.
        QVERIFY(::mkfifo(QFile::encodeName(project.path("pipe")).constData(), 0600) == 0);
        QTemporaryDir outside;
        project.link(outside.filePath("planted.txt"), "escape");
        // The arguments are kept as JSON text so that a row can leave out a key or give it the
        // wrong type.
        QCOMPARE(errorText([&] { write(project, json::parse(arguments.toStdString())); }), expected);
        // Checked after every row: a refused write must leave the existing file as it was and
        // create nothing outside the project.
        QCOMPARE(project.read("keep.txt"), QByteArray("keep"));
        QVERIFY(!QFileInfo::exists(outside.filePath("planted.txt")));
    }

    void writeThroughDanglingLinkInside()
    {
        Project project;
        project.mkdir("real");
        project.link("real/target.txt", "alias.txt");
        // The reply names the file that was written, not the link. Taking the first line leaves
        // the diff out of the comparison.
        QCOMPARE(write(project, {{"path", "alias.txt"}, {"content", "x"}}).section('\n', 0, 0), "Wrote real/target.txt.");
        QCOMPARE(project.read("real/target.txt"), QByteArray("x"));
        // The link must survive. Replacing it with a new file would leave the target unwritten and
        // turn alias.txt into a regular file.
        QVERIFY(QFileInfo(project.path("alias.txt")).isSymLink());
    }

    void veryLongPathFailsWithTheSystemError()
    {
        Project project;
        // The usual Linux file systems allow 255 bytes in a name, so 300 letters make the system
        // call fail with ENAMETOOLONG.
        const QString name = QString(300, QLatin1Char('n'));
        const QString error = errorText([&] { write(project, {{"path", name.toStdString()}, {"content", "x"}}); });
        QCOMPARE(error, name + ": " + CodeTools::systemReason(ENAMETOOLONG));
    }

    void editReplaces()
    {
        Project project;
        project.write("a.txt", "alpha\nbeta\ngamma\n");
        // The edit touches the middle line, so the lines around it appear as context, and the
        // final line feed of the file stays.
        QCOMPARE(edit(project, {{"path", "a.txt"}, {"old_string", "beta"}, {"new_string", "BETA"}}),
                 "Edited a.txt (1 replacement).\n--- diff ---\n--- a/a.txt\n+++ b/a.txt\n@@\n alpha\n-beta\n+BETA\n gamma");
        QCOMPARE(project.read("a.txt"), QByteArray("alpha\nBETA\ngamma\n"));
    }

    void editCountsAndReplaceAll()
    {
        Project project;
        project.write("a.txt", "x x x");
        QCOMPARE(errorText([&] { edit(project, {{"path", "a.txt"}, {"old_string", "x"}, {"new_string", "y"}}); }),
                 "old_string appears 3 times. Add more surrounding context or set replace_all.");
        // An ambiguous old_string is refused before anything is written.
        QCOMPARE(project.read("a.txt"), QByteArray("x x x"));
        // The reply keeps the singular word "replacement" whatever the count is.
        QVERIFY(edit(project, {{"path", "a.txt"}, {"old_string", "x"}, {"new_string", "y"}, {"replace_all", true}})
                    .startsWith("Edited a.txt (3 replacement).\n"));
        QCOMPARE(project.read("a.txt"), QByteArray("y y y"));
        // replace_all only counts as a JSON true.
        project.write("b.txt", "z z");
        QCOMPARE(errorText([&] {
                     // Here replace_all is the string "true", which is treated as not set, so the
                     // two matches are still an error.
                     edit(project, {{"path", "b.txt"}, {"old_string", "z"}, {"new_string", "q"}, {"replace_all", "true"}});
                 }),
                 "old_string appears 2 times. Add more surrounding context or set replace_all.");
    }

    void applyEditCases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("oldString");
        QTest::addColumn<QString>("newString");
        QTest::addColumn<bool>("replaceAll");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("count");
        // When all line endings are CRLF, a line feed in old_string matches a CRLF and one in
        // new_string is written as CRLF: "a\nb" finds "a\r\nb", and "x\ny" goes in as "x\r\ny".
        QTest::newRow("crlf with lf old") << "a\r\nb\r\nc\r\n" << "a\nb" << "x\ny" << false << "x\r\ny\r\nc\r\n" << 1;
        QTest::newRow("crlf with crlf old") << "a\r\nb\r\n" << "a\r\nb" << "z" << false << "z\r\n" << 1;
        // With mixed endings nothing is converted, so the new text keeps its plain line feed and
        // the CRLF after a is left alone.
        QTest::newRow("mixed endings untouched") << "a\r\nb\nc" << "b\nc" << "B\nC" << false << "a\r\nB\nC" << 1;
        // The other side of that rule: without conversion, "a\nb" cannot match "a\r\nb".
        QTest::newRow("mixed endings, lf old misses crlf") << "a\r\nb\nc" << "a\nb" << "x" << false << "" << 0;
        QTest::newRow("empty new deletes") << "keep this drop" << " drop" << "" << false << "keep this" << 1;
        // The search goes on after the end of each match, so "aa" is found at 0 and 2 but not at
        // 1: two replacements, giving "bb".
        QTest::newRow("non-overlapping count") << "aaaa" << "aa" << "b" << true << "bb" << 2;
        QTest::newRow("replace_all true, one found") << "abc" << "b" << "X" << true << "aXc" << 1;
        QTest::newRow("not found") << "abc" << "zz" << "y" << false << "" << 0;
    }
    void applyEditCases()
    {
        QFETCH(QString, text);
        QFETCH(QString, oldString);
        QFETCH(QString, newString);
        QFETCH(bool, replaceAll);
        QFETCH(QString, expected);
        QFETCH(int, count);
        // A count of 0 marks a row where applyEdit must fail; the expected text of such a row is
        // not used.
        if (count == 0) {
            QCOMPARE(errorText([&] { CodeTools::applyEdit(text, oldString, newString, replaceAll); }),
                     "old_string was not found in the file. Read the file and copy the exact text.");
            return;
        }
        const CodeTools::EditResult result = CodeTools::applyEdit(text, oldString, newString, replaceAll);
        QCOMPARE(result.updated, expected);
        QCOMPARE(result.count, count);
    }

    void editKeepsCrlfOnDisk()
    {
        Project project;
        project.write("w.txt", "one\r\ntwo\r\nthree\r\n");
        edit(project, {{"path", "w.txt"}, {"old_string", "one\ntwo"}, {"new_string", "1\n2\n2b"}});
        QCOMPARE(project.read("w.txt"), QByteArray("1\r\n2\r\n2b\r\nthree\r\n"));
    }

    void editFailures_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("expected");
        // An empty old_string would match at every position, so it is handled like a missing one.
        QTest::newRow("empty old") << "{\"path\":\"a.txt\",\"old_string\":\"\",\"new_string\":\"x\"}"
                                   << "Missing old_string or new_string.";
        QTest::newRow("no new") << "{\"path\":\"a.txt\",\"old_string\":\"a\"}" << "Missing old_string or new_string.";
        QTest::newRow("missing file") << "{\"path\":\"nope.txt\",\"old_string\":\"a\",\"new_string\":\"b\"}"
                                      << "Cannot read nope.txt: no such file.";
        QTest::newRow("folder") << "{\"path\":\"dir\",\"old_string\":\"a\",\"new_string\":\"b\"}"
                                << "dir is a directory. Use list.";
        // The file does contain "caf", so this failure comes from the encoding and not from a
        // search without a match.
        QTest::newRow("not utf-8") << "{\"path\":\"latin1.txt\",\"old_string\":\"caf\",\"new_string\":\"b\"}"
                                   << "latin1.txt is not valid UTF-8, so it cannot be edited safely (the edit would "
                                      "corrupt it). Use shell for this file.";
        QTest::newRow("zero byte") << "{\"path\":\"zero.bin\",\"old_string\":\"a\",\"new_string\":\"b\"}"
                                   << "Cannot read zero.bin as text.";
        QTest::newRow("too large") << "{\"path\":\"large.txt\",\"old_string\":\"a\",\"new_string\":\"b\"}"
                                   << "File is larger than 5 MB.";
        QTest::newRow("twice") << "{\"path\":\"a.txt\",\"old_string\":\"o\",\"new_string\":\"0\"}"
                               << "old_string appears 2 times. Add more surrounding context or set replace_all.";
        QTest::newRow("fifo") << "{\"path\":\"pipe\",\"old_string\":\"a\",\"new_string\":\"b\"}"
                              << "Cannot read pipe: not a regular file.";
    }
    void editFailures()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, expected);
        Project project;
        project.write("a.txt", "foo");
        project.mkdir("dir");
        // The byte E9 starts a three-byte sequence in UTF-8, and nothing follows it here, so the
        // file is not valid UTF-8.
        project.write("latin1.txt", "caf\xe9");
        // The length is given because a byte array built from the bare literal would end at the
        // zero byte and hold just "a".
        project.write("zero.bin", QByteArray("a\0b", 3));
        // One byte over 5 * 1024 * 1024, the smallest size that is refused.
        project.write("large.txt", QByteArray(5 * 1024 * 1024 + 1, 'a'));
        QVERIFY(::mkfifo(QFile::encodeName(project.path("pipe")).constData(), 0600) == 0);
        const QUuid message = QUuid::createUuid();
        QCOMPARE(errorText([&] { edit(project, json::parse(arguments.toStdString()), message); }), expected);
        QCOMPARE(project.read("a.txt"), QByteArray("foo"));
        QCOMPARE(project.read("latin1.txt"), QByteArray("caf\xe9"));
        // A failed edit must not leave a change folder behind for its message.
        QVERIFY(!QFileInfo::exists(*FileChangeStore::folder(message)));
    }

    void sensitivePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("sensitive");
        // Letter case does not matter, names such as GNUmakefile count in subfolders too, and a
        // doubled slash does not hide the part after it.
        for (const char *path : {".git/config", ".github/workflows/ci.yml", "Makefile", "sub/GNUmakefile", "package.json",
                                 ".envrc", "build.sh", ".GIT/HEAD", "x/.Github/Workflows/a.yml", "BUILD.SH", "a//.git"})
            QTest::newRow(path) << QString(path) << true;
        // Near misses: a protected name must match a whole path part, and .github counts here when
        // workflows follows it, not when it comes after workflows.
        for (const char *path : {".gitignore", "src/makefile.txt", ".github/CODEOWNERS", "", "/", "workflows/.github",
                                 "package.json.bak"})
            QTest::newRow(path[0] ? path : "(empty)") << QString(path) << false;
    }
    void sensitivePaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, sensitive);
        QCOMPARE(CodeTools::isSensitivePath(path), sensitive);
    }

    void linksToProtectedPathsCount()
    {
        Project project;
        project.mkdir(".git");
        project.write(".github/workflows/ci.yml", "on: push");
        project.link(".git", "innocent");
        project.link(".github/workflows/ci.yml", "notes.txt");
        // The folder .git/hooks does not exist, so the link cannot be resolved to a real file; the
        // place it points to must still count.
        project.link(".git/hooks/pre-commit", "dangling-hook");
        // The link is a folder in the middle of the path, so checking the last part alone, or the
        // written path alone, would miss it.
        QVERIFY(CodeTools::isSensitiveTarget("innocent/config", project.root()));
        QVERIFY(CodeTools::isSensitiveTarget("notes.txt", project.root()));
        QVERIFY(CodeTools::isSensitiveTarget("dangling-hook", project.root()));
        // Without a project root no link can be followed relative to it, and the path as written
        // must be enough.
        QVERIFY(CodeTools::isSensitiveTarget(".git/config", std::nullopt));
        QVERIFY(!CodeTools::isSensitiveTarget("src/a.txt", project.root()));
        // Lying outside the project does not make a path sensitive; writeFailures shows that the
        // write tool refuses such paths with an error of its own.
        QVERIFY(!CodeTools::isSensitiveTarget("../outside", project.root()));
    }
};

HALVERN_TEST(WriteEditTest)
#include "WriteEditTest.moc"
