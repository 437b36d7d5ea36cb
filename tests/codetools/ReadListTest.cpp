/*
 * Checks the exact text that the read and list tools return, and the errors they raise. Each test
 * fills a temporary project, passes JSON arguments through the read or list helper and compares
 * the answer, trailers included. Tables cover line numbering, unusable offsets and limits, and the
 * size and binary boundaries. One test also runs the glob, grep, write and edit tools, because
 * they share the error for a missing project folder.
 */
#include "CodeToolsFixture.h"
#include "TestRegistry.h"

#include "agent/codetools/CodeToolRuns.h"
#include "agent/codetools/FileText.h"

#include <QScopeGuard>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

using namespace halvern;
using namespace halvern::test;
using json = nlohmann::json;

namespace {
// Builds the output expected from the read tool for the lines from..to, both included. One arg()
// call replaces both "%1", so the number and the text of a line always agree.
QString numbered(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString("%1\tline %1").arg(i);
    return out.join('\n');
}

// Builds the matching file content. With finalNewline the read tool sees one more, empty line:
// 3000 becomes 3001.
QByteArray numberedFile(int count, bool finalNewline)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QString("line %1").arg(i);
    return out.join('\n').toUtf8() + (finalNewline ? "\n" : "");
}
} // namespace

class ReadListTest : public QObject {
    Q_OBJECT

    QString read(const Project &project, const json &arguments)
    {
        return await(CodeTools::runRead(arguments, project.root()));
    }
    QString list(const Project &project, const json &arguments)
    {
        return await(CodeTools::runList(arguments, project.root()));
    }

private slots:
    void readsNumberedLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three lines") << QByteArray("a\nb\nc") << "{}" << "1\ta\n2\tb\n3\tc";
        // The line feed at the end starts a fourth, empty line, which is numbered and counted like
        // the others.
        QTest::newRow("final line feed") << QByteArray("a\nb\nc\n") << "{}" << "1\ta\n2\tb\n3\tc\n4\t";
        QTest::newRow("crlf kept") << QByteArray("a\r\nb") << "{}" << "1\ta\r\n2\tb";
        QTest::newRow("offset past end") << QByteArray("a\nb\nc\n") << R"({"offset":10})" << "(file has 4 lines)";
        QTest::newRow("offset at last") << QByteArray("a\nb\nc\n") << R"({"offset":4})" << "4\t";
        // An offset that is below 1, not whole or not a number falls back to the first line
        // without an error. 2.0 is whole and so counts as 2.
        QTest::newRow("offset zero") << QByteArray("a\nb") << R"({"offset":0})" << "1\ta\n2\tb";
        QTest::newRow("offset negative") << QByteArray("a\nb") << R"({"offset":-3})" << "1\ta\n2\tb";
        QTest::newRow("offset not whole") << QByteArray("a\nb") << R"({"offset":1.5})" << "1\ta\n2\tb";
        QTest::newRow("offset as text") << QByteArray("a\nb") << R"({"offset":"2"})" << "1\ta\n2\tb";
        QTest::newRow("offset whole float") << QByteArray("a\nb") << R"({"offset":2.0})" << "2\tb";
        // A limit of zero is raised to one line, so the answer still moves forward and the trailer
        // counts the one line left.
        QTest::newRow("limit zero") << QByteArray("a\nb") << R"({"limit":0})" << "1\ta\n…(1 more lines; use offset to continue)";
        QTest::newRow("empty") << QByteArray() << "{}" << "(empty file)";
        QTest::newRow("empty from 2") << QByteArray() << R"({"offset":2})" << "(file has 0 lines)";
        // The literal is split because "b" is a hex digit: in one piece, the escape would take it
        // in and no longer mean the single byte FF.
        QTest::newRow("invalid utf-8") << QByteArray("a\xff" "b") << "{}" << QString("1\ta\uFFFDb");
        // The byte order mark is three bytes in UTF-8 and reaches the caller as U+FEFF. It is not
        // removed from the first line.
        QTest::newRow("bom kept") << QByteArray("\xEF\xBB\xBFx") << "{}" << QString("1\t\uFEFFx");
    }
    void readsNumberedLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, arguments);
        QFETCH(QString, expected);
        Project project;
        project.write("f.txt", content);
        json args = json::parse(arguments.toStdString());
        // The path is added after parsing, so the rows list only the arguments they are about.
        args["path"] = "f.txt";
        QCOMPARE(read(project, args), expected);
    }

    void longFilesAndLimits_data()
    {
        QTest::addColumn<bool>("finalNewline");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QString>("trailer");
        QTest::newRow("3000 lines") << false << "{}" << 1 << 2000 << "\n…(1000 more lines; use offset to continue)";
        QTest::newRow("3001 lines") << true << "{}" << 1 << 2000 << "\n…(1001 more lines; use offset to continue)";
        QTest::newRow("from 2001") << false << R"({"offset":2001})" << 2001 << 3000 << "";
        // A larger limit does not lift the cap of 2000 lines, so the answer equals the one without
        // a limit.
        QTest::newRow("limit 5000") << false << R"({"limit":5000})" << 1 << 2000 << "\n…(1000 more lines; use offset to continue)";
        QTest::newRow("limit 10") << false << R"({"offset":5,"limit":10})" << 5 << 14 << "\n…(2986 more lines; use offset to continue)";
    }
    void longFilesAndLimits()
    {
        QFETCH(bool, finalNewline);
        QFETCH(QString, arguments);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QString, trailer);
        Project project;
        project.write("big.txt", numberedFile(3000, finalNewline));
        json args = json::parse(arguments.toStdString());
        args["path"] = "big.txt";
        QCOMPARE(read(project, args), numbered(first, last) + trailer);
    }

    void longLinesAreCutByCharacters()
    {
        Project project;
        // 2001 characters, each "e" plus a combining accent (two UTF-16 units, one character).
        QString line;
        for (int i = 0; i < 2001; ++i)
            line += QString("e\u0301");
        project.write("accents.txt", line.toUtf8());
        const QString out = read(project, {{"path", "accents.txt"}});
        // The cut falls after 2000 visible characters, which are 4000 UTF-16 units here. Counting
        // units would keep only 1000 of them, and a cut at an odd unit would part a letter from
        // its accent.
        QCOMPARE(out, "1\t" + line.left(4000) + QString("…"));
        QString exact;
        for (int i = 0; i < 2000; ++i)
            exact += QString("e\u0301");
        project.write("exact.txt", exact.toUtf8());
        QCOMPARE(read(project, {{"path", "exact.txt"}}), "1\t" + exact);
    }

    // Both boundaries are tested on each side: a zero byte counts only within the first 8000
    // bytes, and a file of exactly 5 MiB, 5242880 bytes, can still be read.
    void binaryAndSizeBoundaries_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("zeroAt"); // -1: none
        QTest::addColumn<QString>("expectedError"); // empty: read succeeds
        QTest::newRow("zero at 7999") << 9000 << 7999 << "This is a binary file.";
        QTest::newRow("zero at 8000") << 9000 << 8000 << "";
        QTest::newRow("zero at 0") << 10 << 0 << "This is a binary file.";
        QTest::newRow("exactly 5 MiB") << 5 * 1024 * 1024 << -1 << "";
        QTest::newRow("5 MiB + 1") << 5 * 1024 * 1024 + 1 << -1 << "File is larger than 5 MB.";
    }
    void binaryAndSizeBoundaries()
    {
        QFETCH(int, size);
        QFETCH(int, zeroAt);
        QFETCH(QString, expectedError);
        Project project;
        QByteArray bytes(size, 'x');
        for (int i = 99; i < size; i += 100)
            bytes[i] = '\n';
        // Has to come after the loop, which puts a line feed at index 7999 (99 + 79 * 100) and
        // would otherwise overwrite the zero byte.
        if (zeroAt >= 0)
            bytes[zeroAt] = '\0';
        project.write("f.bin", bytes);
        const QString error = errorText([&] { read(project, {{"path", "f.bin"}}); });
        // errorText returns "<no error>" when nothing was raised, so an empty cell is translated
        // to that text.
        QCOMPARE(error, expectedError.isEmpty() ? QStringLiteral("<no error>") : expectedError);
    }

    void readFailures_data()
    {
        QTest::addColumn<QVariant>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << QVariant("nope.txt") << "Cannot read nope.txt: no such file.";
        QTest::newRow("folder") << QVariant("src") << "src is a directory. Use list.";
        // A missing path means the project folder, which is a directory. The message repeats the
        // path as given, here nothing, and so begins with a blank.
        QTest::newRow("no path") << QVariant() << " is a directory. Use list.";
        // The kind of file has to be checked before a blocking open, because opening a FIFO
        // without a writer would wait.
        QTest::newRow("fifo") << QVariant("pipe") << "Cannot read pipe: not a regular file.";
        QTest::newRow("outside") << QVariant("../x") << "Path is outside the project folder: ../x";
        // The blank in front is ignored when the file is looked up but kept in the message, hence
        // the two blanks after "read".
        QTest::newRow("path as given") << QVariant(" ./nope.txt") << "Cannot read  ./nope.txt: no such file.";
    }
    void readFailures()
    {
        QFETCH(QVariant, path);
        QFETCH(QString, expected);
        Project project;
        project.mkdir("src");
        QVERIFY(::mkfifo(QFile::encodeName(project.path("pipe")).constData(), 0600) == 0);
        json args = json::object();
        // A null row leaves the key out altogether, which is a different case from an empty path.
        if (!path.isNull())
            args["path"] = path.toString().toStdString();
        QCOMPARE(errorText([&] { read(project, args); }), expected);
    }

    // The arguments are otherwise complete, so the missing project is the only thing to report.
    // runWrite and runEdit are held to the same message as the reading tools.
    void noProjectFolderFailsEveryReadTool()
    {
        const QString expected = "No project folder is selected. Ask the user to choose one.";
        QCOMPARE(errorText([] { await(CodeTools::runRead({{"path", "a"}}, std::nullopt)); }), expected);
        QCOMPARE(errorText([] { await(CodeTools::runList(json::object(), std::nullopt)); }), expected);
        QCOMPARE(errorText([] { await(CodeTools::runGlob({{"pattern", "*"}}, std::nullopt, CancelToken())); }), expected);
        QCOMPARE(errorText([] { await(CodeTools::runGrep({{"pattern", "x"}}, std::nullopt, CancelToken())); }), expected);
        QCOMPARE(errorText([] { await(CodeTools::runWrite({{"path", "a"}, {"content", ""}}, std::nullopt, std::nullopt)); }),
                 expected);
        QCOMPARE(errorText([] {
                     await(CodeTools::runEdit({{"path", "a"}, {"old_string", "x"}, {"new_string", "y"}}, std::nullopt,
                                              std::nullopt));
                 }),
                 expected);
    }

    void listsInNaturalOrder()
    {
        Project project;
        for (const char *name : {"b.txt", "a10.txt", "a2.txt", ".DS_Store"})
            project.write(name, "x");
        project.mkdir("c");
        // Digits are compared as numbers, so "a2" comes before "a10", where plain text order would
        // reverse them. Folders get a slash at the end, and ".DS_Store" is left out.
        QCOMPARE(list(project, json::object()), "a2.txt\na10.txt\nb.txt\nc/");
        QCOMPARE(list(project, {{"path", ""}}), "a2.txt\na10.txt\nb.txt\nc/");
    }

    void listMixesCaseFoldersAndHiddenNames()
    {
        Project project;
        project.write("B.txt", "x");
        project.write("a.txt", "x");
        project.write(".env", "x");
        project.mkdir("A-folder");
        project.link("a.txt", "link-to-a");
        // The five names include the hidden file and the link, which is listed under its own name
        // and without a slash.
        const QStringList names = list(project, json::object()).split('\n');
        QCOMPARE(names.size(), 5);
        QVERIFY(names.contains(".env"));
        QVERIFY(names.contains("A-folder/"));
        QVERIFY(names.contains("link-to-a"));
        // Letter case must not decide the order: by character code "B" (66) would come before "a"
        // (97).
        QVERIFY(names.indexOf("a.txt") < names.indexOf("B.txt"));
    }

    void listTrailerAndEmpty()
    {
        Project project;
        project.mkdir("many");
        project.mkdir("empty");
        for (int i = 0; i < 501; ++i)
            project.write(QString("many/f%1").arg(i, 4, 10, QChar('0')), "");
        const QStringList lines = list(project, {{"path", "many"}}).split('\n');
        QCOMPARE(lines.size(), 501);
        QCOMPARE(lines.first(), "f0000");
        QCOMPARE(lines.at(499), "f0499");
        QCOMPARE(lines.last(), "…(1 more)");
        QCOMPARE(list(project, {{"path", "empty"}}), "(empty directory)");
    }

    void listFailures()
    {
        Project project;
        project.write("a.txt", "x");
        // The reason is built from the error number by the same function the tool's message has to
        // agree with, so the test does not fix the system's wording.
        QCOMPARE(errorText([&] { list(project, {{"path", "a.txt"}}); }), "a.txt: " + CodeTools::systemReason(ENOTDIR));
        QCOMPARE(errorText([&] { list(project, {{"path", "nope"}}); }), "nope: " + CodeTools::systemReason(ENOENT));
    }

    void nonUtf8NamesAreListed()
    {
        Project project;
        // The byte E9 before the dot is not valid UTF-8, so the file is created with open() and
        // its raw name. The list shows U+FFFD in its place.
        const QByteArray name = QFile::encodeName(project.root()) + "/caf\xe9.txt";
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        // The temporary folder cannot remove a name it cannot decode; leave nothing behind.
        const auto removeFile = qScopeGuard([&] { ::unlink(name.constData()); });
        QCOMPARE(list(project, json::object()), QString("caf\uFFFD.txt"));
    }
};

HALVERN_TEST(ReadListTest)
#include "ReadListTest.moc"
