/*
 * Drives the glob and grep tools against throwaway project folders and compares their text output
 * exactly. Most tests write files, run a tool through the class helpers, which wait for the
 * result, and split the answer into lines. Others call the matcher or the collecting functions
 * directly, to reach a bare match list, a thread count or a cancel flag. Limits are tested on both
 * sides of the boundary, so a changed limit or trailer text in the tools needs a matching change
 * here.
 */
#include "CodeToolsFixture.h"
#include "TestRegistry.h"

#include "agent/codetools/CodeToolRuns.h"
#include "agent/codetools/FileWalk.h"
#include "agent/codetools/Search.h"

#include <QElapsedTimer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>

using namespace halvern;
using namespace halvern::test;
using json = nlohmann::json;

namespace {
// Sets access and modification time to a whole second in the past. A failed QVERIFY returns from
// this helper only, so the calling test runs on and fails a second time at its own comparison.
void setModified(const QString &path, qint64 secondsAgo)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    struct timeval times[2] = {{when, 0}, {when, 0}};
    QVERIFY(::utimes(QFile::encodeName(path).constData(), times) == 0);
}

// Takes the list by value so that a temporary from split() can be sorted. Glob answers come newest
// first, and files written moments apart have no dependable order, so tests that only care about
// the set of paths sort both sides. The sort goes by character code: ".env", then "Build", then
// "src".
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}
} // namespace

class GlobGrepTest : public QObject {
    Q_OBJECT

    QString glob(const Project &project, const json &arguments)
    {
        // The token is a fresh one that nobody cancels; tests about cancelling call the run
        // function themselves.
        return await(CodeTools::runGlob(arguments, project.root(), CancelToken()));
    }
    QString grep(const Project &project, const json &arguments)
    {
        return await(CodeTools::runGrep(arguments, project.root(), CancelToken()));
    }

private slots:
    void globMatcher_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("matches");
        QTest::newRow("star in component") << "src/*.ts" << "src/a.ts" << true;
        QTest::newRow("star stops at slash") << "src/*.ts" << "src/x/a.ts" << false;
        QTest::newRow("double star, zero folders") << "src/**/test_*.py" << "src/test_a.py" << true;
        QTest::newRow("double star, two folders") << "src/**/test_*.py" << "src/x/y/test_a.py" << true;
        // The pattern has to cover the whole path: after "test_a.py" a "c" is left over, so this
        // is no match.
        QTest::newRow("anchored end") << "src/**/test_*.py" << "src/test_a.pyc" << false;
        QTest::newRow("double star alone") << "**" << "a/b/c.txt" << true;
        QTest::newRow("below src") << "src/**" << "src/a/b.txt" << true;
        QTest::newRow("question") << "?.md" << "a.md" << true;
        QTest::newRow("question is one") << "?.md" << "ab.md" << false;
        // Only "*", "**" and "?" are special in these rows. Brackets, braces, dots and other
        // regular expression characters stand for themselves, which matters if the glob is turned
        // into an expression: each of them has to be escaped.
        QTest::newRow("brackets literal") << "[ab].txt" << "[ab].txt" << true;
        QTest::newRow("brackets not a class") << "[ab].txt" << "a.txt" << false;
        QTest::newRow("braces literal") << "{a,b}.txt" << "a.txt" << false;
        QTest::newRow("dot literal") << "a.txt" << "abtxt" << false;
        QTest::newRow("case counts") << "*.TXT" << "a.txt" << false;
        QTest::newRow("regex chars literal") << "a+(b)|c$^.txt" << "a+(b)|c$^.txt" << true;
        // In C++ source this is the three characters a, backslash, b. The backslash matches itself
        // and does not escape the "b".
        QTest::newRow("backslash literal") << "a\\b" << "a\\b" << true;
        QTest::newRow("unicode") << "café/*.md" << "café/x.md" << true;
        QTest::newRow("empty matches nothing") << "" << "a" << false;
    }
    void globMatcher()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, path);
        QFETCH(bool, matches);
        QCOMPARE(CodeTools::globMatches(pattern, path), matches);
    }

    // A glob of many stars against a long name that nearly fits backtracks without end: no match,
    // at once, and the same glob still finds a name that fits plainly.
    void backtrackingGlobIsNoMatch()
    {
        // Twelve "*a" and one "*b". The name has 200 letters "a" and no "b", so a plain
        // backtracking matcher fails only at the last step and then tries every way to place
        // twelve letters among 200, more than 10^18 of them.
        const QString pattern = QStringLiteral("*a").repeated(12) + QStringLiteral("*b");
        const QString name = QString(200, QLatin1Char('a'));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!CodeTools::globMatches(pattern, name));
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        // "ab" thirteen times has an "a" for each of the twelve "*a" parts and ends in "b", so the
        // first attempts already succeed. This keeps a matcher from passing by refusing every
        // pattern with many stars.
        QVERIFY(CodeTools::globMatches(pattern, QStringLiteral("ab").repeated(13)));
    }

    void globFindsByPathOrName()
    {
        Project project;
        project.write("a.txt", "");
        project.write("src/b.txt", "");
        project.write("src/deep/c.txt", "");
        project.write("src/x.ts", "");
        project.write("src/deep/y.ts", "");
        QCOMPARE(sorted(glob(project, {{"pattern", "*.txt"}}).split('\n')),
                 (QStringList{"a.txt", "src/b.txt", "src/deep/c.txt"}));
        QCOMPARE(glob(project, {{"pattern", "src/*.ts"}}), "src/x.ts");
        QCOMPARE(sorted(glob(project, {{"pattern", "**/*.ts"}}).split('\n')), (QStringList{"src/deep/y.ts", "src/x.ts"}));
        // Relative to the search folder for matching, to the project for display.
        QCOMPARE(glob(project, {{"pattern", "deep/*.ts"}, {"path", "src"}}), "src/deep/y.ts");
        QCOMPARE(glob(project, {{"pattern", "*.nothing"}}), "No files found.");
        // A search path that names a file gives the ordinary empty answer, not an error.
        QCOMPARE(glob(project, {{"pattern", "*"}, {"path", "a.txt"}}), "No files found.");
    }

    // Creation order is old, new, mid and the expected answer is new, mid, old. Neither creation
    // order nor the alphabet, forwards or backwards, gives that result, so only the modification
    // times can.
    void globSortsNewestFirst()
    {
        Project project;
        project.write("old.txt", "");
        project.write("new.txt", "");
        project.write("mid.txt", "");
        // The times are set 100 seconds apart because files written in quick succession could
        // share a timestamp and leave their order open.
        setModified(project.path("old.txt"), 300);
        setModified(project.path("mid.txt"), 200);
        setModified(project.path("new.txt"), 100);
        QCOMPARE(glob(project, {{"pattern", "*.txt"}}), "new.txt\nmid.txt\nold.txt");
    }

    // One tree serves both tools, since glob and grep must agree on what they visit. Folders such
    // as "node_modules" and ".hidden" are left out, while ".github" is entered and the hidden file
    // ".env" is listed.
    void walkSkipsFoldersAndLinks()
    {
        Project project;
        for (const char *path : {"node_modules/m/a.js", ".git/config", ".venv/x.py", "build/out.o", "dist/x",
                                 ".hidden/f", "__pycache__/c.pyc", "Pods/p", "DerivedData/d", ".next/n", "venv/v",
                                 ".build/b"})
            project.write(path, "secret");
        project.write(".github/workflows/ci.yml", "secret");
        project.write(".env", "secret");
        project.write("Build/kept.txt", "secret"); // letter case counts
        project.write("src/real.txt", "secret");
        // Following this link would list "src/real.txt" a second time as "src-link/real.txt"; the
        // link to a single file would double it in the same way.
        project.link(project.path("src"), "src-link");
        project.link(project.path("src/real.txt"), "file-link");
        QTemporaryDir outside;
        // Opening for writing creates the file, so a walk that followed "outside-link" would show
        // "out.txt" in the "**" listing below.
        QFile(outside.filePath("out.txt")).open(QIODevice::WriteOnly);
        project.link(outside.path(), "outside-link");
        QCOMPARE(sorted(glob(project, {{"pattern", "**"}}).split('\n')),
                 (QStringList{".env", ".github/workflows/ci.yml", "Build/kept.txt", "src/real.txt"}));
        // Unlike in a shell, "*" also matches a name that begins with a dot.
        QCOMPARE(glob(project, {{"pattern", "*"}}).split('\n').contains(".env"), true);
        QCOMPARE(sorted(grep(project, {{"pattern", "secret"}}).split('\n')),
                 (QStringList{".env:1: secret", ".github/workflows/ci.yml:1: secret", "Build/kept.txt:1: secret",
                              "src/real.txt:1: secret"}));
    }

    // Opening a FIFO for reading normally waits until some process opens it for writing, and here
    // none does. The tools therefore have to tell regular files from other kinds before a blocking
    // open.
    void fifosAndSocketsNeverBlock()
    {
        Project project;
        project.write("a.txt", "needle");
        QVERIFY(::mkfifo(QFile::encodeName(project.path("pipe")).constData(), 0600) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(project.path("pipe.txt")).constData(), 0600) == 0);
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = QFile::encodeName(project.path("sock"));
        // sun_path is a short fixed array and a temporary folder can have a long path. The strict
        // "<" leaves room for the closing zero, which the zeroed address supplies. With a longer
        // path the socket is left out and the FIFOs still do their part.
        if (socketPath.size() < qsizetype(sizeof address.sun_path)) {
            std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
            QVERIFY(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        }
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(grep(project, {{"pattern", "needle"}}), "a.txt:1: needle");
        // "*" fits the names of the FIFOs and the socket too, so this shows that only regular
        // files are listed.
        QCOMPARE(glob(project, {{"pattern", "*"}}), "a.txt");
        QVERIFY(timer.elapsed() < 5000);
        ::close(sock);
    }

    void globTrailerAt301()
    {
        Project project;
        for (int i = 0; i < 301; ++i)
            project.write(QString("f/%1.txt").arg(i), "");
        const QStringList lines = glob(project, {{"pattern", "*.txt"}}).split('\n');
        QCOMPARE(lines.size(), 301);
        QCOMPARE(lines.last(), "…(1 more)");
    }

    void globStopsCollectingAt5000()
    {
        Project project;
        for (int i = 0; i < 5003; ++i) {
            QFile file(project.root() + QString("/%1.txt").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(CodeTools::collectGlobMatches(project.root(), "*.txt", project.root()).size(), size_t(5000));
        // The trailer counts from the collected matches, not from the files on disk: 5000 - 300 =
        // 4700, although 5003 files exist.
        QCOMPARE(glob(project, {{"pattern", "*.txt"}}).split('\n').last(), "…(4700 more)");
    }

    // Arguments are kept as JSON text so that a row can hold a missing key or a value of the wrong
    // type. Rows with two mistakes fix the order of the checks: pattern present, then pattern
    // valid, then path inside the project.
    void argumentErrors_data()
    {
        QTest::addColumn<bool>("isGrep");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("glob no pattern") << false << "{}" << "Missing pattern.";
        QTest::newRow("glob empty pattern") << false << "{\"pattern\":\"\"}" << "Missing pattern.";
        QTest::newRow("glob pattern not text") << false << "{\"pattern\":5}" << "Missing pattern.";
        QTest::newRow("glob outside") << false << "{\"pattern\":\"*\",\"path\":\"../\"}" << "Path is outside the project folder: ../";
        QTest::newRow("grep no pattern") << true << "{\"path\":\"../\"}" << "Missing pattern.";
        QTest::newRow("grep invalid before path") << true << "{\"pattern\":\"(\",\"path\":\"../\"}" << "Invalid regular expression.";
        QTest::newRow("grep invalid class") << true << "{\"pattern\":\"[a\"}" << "Invalid regular expression.";
        QTest::newRow("grep outside") << true << "{\"pattern\":\"x\",\"path\":\"/etc\"}" << "Path is outside the project folder: /etc";
    }
    void argumentErrors()
    {
        QFETCH(bool, isGrep);
        QFETCH(QString, arguments);
        QFETCH(QString, expected);
        Project project;
        const json args = json::parse(arguments.toStdString());
        // The tool's answer is thrown away; errorText returns the message of the error that the
        // call raises.
        QCOMPARE(errorText([&] { isGrep ? grep(project, args) : glob(project, args); }), expected);
    }

    void grepFindsLines()
    {
        Project project;
        project.write("a.txt", "Hello world\nsecond\nhello again\n");
        project.write("b.ts", "const hello = 1;");
        project.write("sub/c.ts", "hello there");
        // The explicit length keeps the zero byte, which a plain C string would lose. That byte
        // makes the file binary, so its "hello" must not turn up below.
        project.write("bin.dat", QByteArray("hello\0", 6));
        QCOMPARE(sorted(grep(project, {{"pattern", "hello"}}).split('\n')),
                 (QStringList{"a.txt:3: hello again", "b.ts:1: const hello = 1;", "sub/c.ts:1: hello there"}));
        QCOMPARE(sorted(grep(project, {{"pattern", "hello"}, {"ignore_case", true}}).split('\n')).first(),
                 "a.txt:1: Hello world");
        // Only a JSON true switches letter case off. The text "yes" counts as false and is not
        // reported as an error.
        QCOMPARE(grep(project, {{"pattern", "hello"}, {"ignore_case", "yes"}}).contains("Hello world"), false);
        QCOMPARE(sorted(grep(project, {{"pattern", "hello"}, {"include", "*.ts"}}).split('\n')),
                 (QStringList{"b.ts:1: const hello = 1;", "sub/c.ts:1: hello there"}));
        // An empty include is a real filter that fits no file, in line with the empty pattern in
        // the matcher table. It is not the same as leaving include out.
        QCOMPARE(grep(project, {{"pattern", "hello"}, {"include", ""}}), "No matches.");
        QCOMPARE(grep(project, {{"pattern", "^second$"}}), "a.txt:2: second");
        // The search starts in "sub", but the shown path still counts from the project folder.
        QCOMPARE(grep(project, {{"pattern", "hello"}, {"path", "sub"}}), "sub/c.ts:1: hello there");
        QCOMPARE(grep(project, {{"pattern", "nothing here"}}), "No matches.");
        QCOMPARE(grep(project, {{"pattern", "x"}, {"path", "a.txt"}}), "No matches.");
    }

    // The text is split at line feeds into "ab\r", "cd", "" and "last", and the expression sees
    // one piece at a time. "^" and "$" thus mean the ends of a line, and no match can span two
    // lines.
    void grepLinesAreSearchedAlone()
    {
        Project project;
        project.write("a.txt", "ab\r\ncd\n\nlast");
        QCOMPARE(grep(project, {{"pattern", "b$"}}), "a.txt:1: ab\r"); // "$" before the final CR
        QCOMPARE(grep(project, {{"pattern", "^cd$"}}), "a.txt:2: cd");
        QCOMPARE(grep(project, {{"pattern", "^$"}}), "a.txt:3: ");
        // The lookbehind finds the "d" of "cd", but the line feed after it is not part of the
        // searched text.
        QCOMPARE(grep(project, {{"pattern", "(?<=d)\\n"}}), "No matches.");
        // Written only now because an empty file counts as one empty line: earlier it would have
        // added a second result to the "^$" search above.
        project.write("empty.txt", "");
        QCOMPARE(grep(project, {{"pattern", "^$"}, {"include", "empty.txt"}}), "empty.txt:1: ");
    }

    void grepCutsLongLinesAndSkipsLargeFiles()
    {
        Project project;
        project.write("long.txt", QByteArray(301, 'x'));
        project.write("fit.txt", QByteArray(300, 'y'));
        // One byte over 2 MiB. The limit itself is allowed, so only "limit.txt" may answer the
        // search for "z", and its single huge line is cut to 300 characters.
        QByteArray large(2 * 1024 * 1024 + 1, 'z');
        project.write("large.txt", large);
        project.write("limit.txt", large.left(2 * 1024 * 1024));
        QCOMPARE(grep(project, {{"pattern", "x"}}), "long.txt:1: " + QString(300, 'x') + QString("…"));
        QCOMPARE(grep(project, {{"pattern", "y"}}), "fit.txt:1: " + QString(300, 'y'));
        QCOMPARE(grep(project, {{"pattern", "z"}}), "limit.txt:1: " + QString(300, 'z') + QString("…"));
    }

    // Only the first 8000 bytes decide whether a file is binary. Index 7999 is the last of them,
    // so "a.txt" is skipped; index 8000 is just past them, so "b.txt" is searched as text.
    void grepZeroByteBoundary()
    {
        Project project;
        QByteArray at7999(9000, 'a'), at8000(9000, 'b');
        at7999[7999] = '\0';
        at8000[8000] = '\0';
        project.write("a.txt", at7999);
        project.write("b.txt", at8000);
        QCOMPARE(grep(project, {{"pattern", "a"}}), "No matches.");
        QVERIFY(grep(project, {{"pattern", "b"}}).startsWith("b.txt:1: bbb"));
    }

    void grepStopsAt200()
    {
        Project project;
        QByteArray many;
        for (int i = 0; i < 250; ++i)
            many += "match\n";
        project.write("many.txt", many);
        QStringList lines = grep(project, {{"pattern", "match"}}).split('\n');
        QCOMPARE(lines.size(), 201);
        QCOMPARE(lines.at(199), "many.txt:200: match");
        QCOMPARE(lines.last(), "…(stopped at 200 matches)");

        // "match\n" is 6 bytes, so this leaves exactly 200 matches. The trailer still appears,
        // because the search stops on reaching 200 and does not look for another match. With 199
        // there is no trailer.
        project.write("many.txt", many.left(200 * 6));
        lines = grep(project, {{"pattern", "match"}}).split('\n');
        QCOMPARE(lines.size(), 201);
        QCOMPARE(lines.last(), "…(stopped at 200 matches)");

        project.write("many.txt", many.left(199 * 6));
        QCOMPARE(grep(project, {{"pattern", "match"}}).split('\n').size(), 199);
    }

    void grepKeepsWalkOrder_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("four threads") << 4;
        QTest::newRow("per core") << 0;
    }
    // The result must not depend on the number of threads. Files finish in any order when several
    // threads search, so results have to be put back into walk order before the cut at 200, or a
    // different 200 could survive on each run.
    void grepKeepsWalkOrder()
    {
        QFETCH(int, threads);
        Project project;
        // Every third file has a hit: i = 0, 3, ... 699 gives 234 files, more than the stop at
        // 200. They are spread over seven folders, so walk order differs from the order of
        // creation.
        for (int i = 0; i < 700; ++i)
            project.write(QString("d%1/f%2.txt").arg(i % 7).arg(i), i % 3 == 0 ? "x\nhit\n" : "nothing\n");
        QStringList expected;
        // The expected order comes from collectGlobMatches, so the grep walk has to visit files in
        // the same order as the glob walk.
        for (const CodeTools::GlobMatch &match : CodeTools::collectGlobMatches(project.root(), "*.txt", project.root()))
            if (project.read(match.displayPath) == "x\nhit\n")
                expected << match.displayPath + ":2: hit";
        QCOMPARE(expected.size(), 234);
        const auto expression = CodeTools::compileGrepPattern("hit", false);
        // The list holds matches only. It must equal the first 200 expected lines, so no trailer
        // is part of it at this level.
        QCOMPARE(CodeTools::collectGrepMatches(project.root(), *expression, std::nullopt, project.root(), nullptr, threads),
                 expected.mid(0, 200));
        // Fewer results than the stop: every one, still in walk order.
        const QStringList some = CodeTools::collectGrepMatches(project.path("d3"), *expression, std::nullopt,
                                                               project.root(), nullptr, threads);
        // Folder "d3" holds the hits with i = 3, 24, ... 696, which are 34 lines. They are picked
        // from the full list and not from its first 200, so none is lost to the cut.
        QStringList expectedSome;
        for (const QString &line : expected)
            if (line.startsWith("d3/"))
                expectedSome << line;
        QCOMPARE(some, expectedSome);
    }

    void grepInvalidUtf8AndOddNames()
    {
        Project project;
        project.write("a.txt", "ok \xff here");
        // The byte E9 followed by "w" is not valid UTF-8. The file is made with open() because a
        // QString path could not carry that byte to the file system. The tools show it as U+FFFD
        // but must still open the file by its real name.
        const QByteArray odd = QFile::encodeName(project.root()) + "/n\xe9w.txt";
        const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        QVERIFY(::write(fd, "findme", 6) == 6);
        ::close(fd);
        QCOMPARE(grep(project, {{"pattern", "here"}}), QString("a.txt:1: ok \uFFFD here"));
        QCOMPARE(grep(project, {{"pattern", "findme"}}), QString("n\uFFFDw.txt:1: findme"));
        // The "*" has to match the replacement character, so matching works on the decoded name.
        QCOMPARE(glob(project, {{"pattern", "n*w.txt"}}), QString("n\uFFFDw.txt"));
    }

    // Forty letters "a" can be split into groups in 2^39 ways, and the "!" at the end makes each
    // of them fail. The cancel therefore has to reach into a running match; checking it between
    // lines or files would not be enough.
    void grepCatastrophicPatternIsCancellable()
    {
        Project project;
        project.write("evil.txt", QByteArray(40, 'a') + "!");
        CancelToken token;
        QElapsedTimer timer;
        timer.start();
        // The lambda holds a copy of the token, and cancelling the copy stops the run, so copies
        // share their state. The timer fires only because the event loop keeps turning during
        // await.
        QTimer::singleShot(300, [token] { token.cancel(); });
        const QString result = await(CodeTools::runGrep({{"pattern", "^(a+)+$"}}, project.root(), token), 10000);
        // A cancelled search returns what it has, here nothing, and raises no error.
        QCOMPARE(result, "No matches.");
        // It ran until the cancel (the expression never ends by itself) and stopped soon after.
        QVERIFY2(timer.elapsed() >= 250 && timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    }

    void mainThreadStaysFreeDuringGrep()
    {
        Project project;
        project.write("evil.txt", QByteArray(40, 'a') + "!");
        CancelToken token;
        int ticks = 0;
        QTimer ticker;
        // The lambda runs on this thread, between other events, so the plain int needs no lock. If
        // grep blocked the thread, no tick would arrive and the cancel would never come.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (++ticks == 10)
                token.cancel();
        });
        ticker.start(20);
        await(CodeTools::runGrep({{"pattern", "(a|aa)+$"}}, project.root(), token), 10000);
        QVERIFY(ticks >= 10);
    }

    void cancelledWalkKeepsWhatItFound()
    {
        Project project;
        project.write("a.txt", "x");
        // The flag is set before the walk begins, so not even the first file may be collected. The
        // second call, with the flag cleared, shows that the flag alone caused the empty list.
        std::atomic<bool> cancelled{true};
        QVERIFY(CodeTools::collectGlobMatches(project.root(), "*", project.root(), &cancelled).empty());
        cancelled = false;
        QCOMPARE(CodeTools::collectGlobMatches(project.root(), "*", project.root(), &cancelled).size(), size_t(1));
    }

    void veryDeepTreesAreWalked()
    {
        Project project;
        // Deeper than PATH_MAX allows as one path: the walk goes folder by folder.
        QByteArray relative;
        // Each level is created and opened relative to its parent's descriptor, so no call ever
        // gets the long path. The child is opened before the parent is closed.
        int fd = ::open(QFile::encodeName(project.root()).constData(), O_RDONLY | O_DIRECTORY);
        const QByteArray name(200, 'd');
        for (int i = 0; i < 25; ++i) {
            QVERIFY(::mkdirat(fd, name.constData(), 0700) == 0);
            const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        const int file = ::openat(fd, "deep.txt", O_CREAT | O_WRONLY, 0600);
        QVERIFY(::write(file, "bottom", 6) == 6);
        ::close(file);
        ::close(fd);
        const QString found = grep(project, {{"pattern", "bottom"}});
        QVERIFY2(found.endsWith("/deep.txt:1: bottom"), qPrintable(found.right(60)));
        // 25 folders of 200 characters plus a slash make 5025, and "deep.txt:1: bottom" adds 18.
        // The shown path is therefore complete and not shortened.
        QVERIFY(found.size() > 5000);
    }
};

HALVERN_TEST(GlobGrepTest)
#include "GlobGrepTest.moc"
