/*
 * Tests how the PATH of a login shell is found, from picking it out of noisy output to running a
 * shell and sharing the result. Most shells here are scripts from fakeShell(), which answer the
 * probe's command line with a known PATH; other tests hand LoginShellPath a plain function as its
 * probe, so that they control when it fails or finishes. A ProcessGroups object must exist before
 * a fake shell runs, since it sets the variable naming the file the script writes to.
 */
#include "ShellFixture.h"
#include "TestRegistry.h"

#include "agent/shell/LoginShellPath.h"
#include "agent/shell/UserShell.h"

#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <pwd.h>
#include <unistd.h>

using namespace halvern;
using namespace halvern::test;
using namespace std::chrono_literals;

namespace {
const QString kMarker = LoginShellPath::marker();

// A stand-in login shell: records its group, greets, then runs the probe's command line with
// a PATH of its own. `after` runs once the PATH has been printed.
QByteArray fakeShell(const QByteArray &after = QByteArray())
{
    // The greeting contains the marker, so a search that stopped at the first one would return the
    // wrong text. The script exits with 9 unless it is called as "-ilc <command>". Its PATH keeps
    // /usr/bin and /bin so that a later sleep is still found, and the closing printf adds a line
    // that must not end up in the result.
    return "echo $$ >> \"$HALVERN_TEST_GROUPS\"\n"
           "echo 'Welcome! " + kMarker.toUtf8() + " is not the PATH'\n"
           "[ \"$1\" = -ilc ] || exit 9\n"
           "PATH=/fake/bin:/usr/bin:/bin\n"
           "eval \"$2\"\n"
           "printf '\\nsecond line\\n'\n" + after;
}

// Restores SHELL when the test ends.
class ShellVariable {
public:
    // Records whether SHELL was set apart from its value, because qgetenv() gives an empty array
    // both for an unset and for an empty variable.
    ShellVariable() : m_had(qEnvironmentVariableIsSet("SHELL")), m_value(qgetenv("SHELL")) {}
    ~ShellVariable()
    {
        if (m_had)
            qputenv("SHELL", m_value);
        else
            qunsetenv("SHELL");
    }

private:
    bool m_had;
    QByteArray m_value;
};
} // namespace

class LoginShellPathTest : public QObject {
    Q_OBJECT
private slots:
    void extractsMarkedPath_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("path"); // null: none
        QTest::newRow("plain") << kMarker + "/a:/b" << "/a:/b";
        QTest::newRow("greeting before") << "Hello there\n" + kMarker + "/a:/b" << "/a:/b";
        // The last marker counts; taking the first would give " twice".
        QTest::newRow("marker in the greeting") << "say " + kMarker + " twice\n" + kMarker + "/a:/b" << "/a:/b";
        QTest::newRow("further lines") << kMarker + "/a:/b\nbye\n" << "/a:/b";
        // White space before the path is skipped, line breaks included, and the path then ends at
        // the next line break. The row below shows that blanks before that break belong to the
        // path.
        QTest::newRow("white space around") << kMarker + "  \n\n /a:/b\n \t" << "/a:/b";
        QTest::newRow("inner white space kept") << kMarker + "/a b \t\nbye" << "/a b \t";
        QTest::newRow("no marker") << QStringLiteral("/a:/b") << QString();
        QTest::newRow("nothing after") << kMarker + " \n\t" << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void extractsMarkedPath()
    {
        QFETCH(QString, output);
        QFETCH(QString, path);
        const std::optional<QString> found = LoginShellPath::extractMarkedPath(output, kMarker);
        // A null path in the table stands for nullopt, so the rows without a result use QString()
        // and not "".
        QCOMPARE(found.has_value(), !path.isNull());
        if (found)
            QCOMPARE(*found, path);
    }

    void probesAFakeShell()
    {
        ProcessGroups groups;
        Script shell(fakeShell());
        QCOMPARE(LoginShellPath::collectLoginShellPath(shell.path(), kMarker),
                 std::optional<QString>(QStringLiteral("/fake/bin:/usr/bin:/bin")));
        QCOMPARE(groups.groups().size(), 1);
    }

    void probesTheRealLoginShell()
    {
        if (!QFileInfo(QStringLiteral("/bin/bash")).isExecutable())
            QSKIP("no bash");
        const std::optional<QString> path = LoginShellPath::collectLoginShellPath(QStringLiteral("/bin/bash"), kMarker);
        QVERIFY(path);
        // The real PATH depends on the machine's startup files, so only a part that can be
        // expected anywhere is checked.
        QVERIFY2(path->contains(QStringLiteral("/bin")), qPrintable(*path));
    }

    void failsWithoutShell()
    {
        QCOMPARE(LoginShellPath::collectLoginShellPath(QStringLiteral("/nonexistent/shell"), kMarker), std::nullopt);
        // The static function reports failure as nullopt; the object turns that into the fallback
        // path for its callers.
        LoginShellPath paths([] { return LoginShellPath::collectLoginShellPath(QStringLiteral("/nonexistent/shell"), kMarker); });
        QCOMPARE(await(paths.path()), LoginShellPath::fallbackPath());
        // The comparison above uses fallbackPath() on both sides and would accept any fallback;
        // the length makes a change to it show up.
        QCOMPARE(LoginShellPath::fallbackPath().size(), 62);
    }

    // The shell prints its PATH and then hangs, ignoring SIGTERM: it is killed after 8 s (plus
    // 0.2 s) and the PATH it printed counts.
    void hangingShellIsKilled()
    {
        ProcessGroups groups;
        // An ignored signal stays ignored across exec, so sleep itself does not react to SIGTERM
        // and only SIGKILL ends it early.
        Script shell(fakeShell("trap '' TERM\nexec sleep 60\n"));
        QElapsedTimer clock;
        clock.start();
        const std::optional<QString> path = LoginShellPath::collectLoginShellPath(shell.path(), kMarker);
        const qint64 took = clock.elapsed();
        QCOMPARE(path, std::optional<QString>(QStringLiteral("/fake/bin:/usr/bin:/bin")));
        // The upper bound leaves slack for a busy machine yet stays far below the 60 s sleep, so
        // passing it shows that the shell was killed.
        QVERIFY2(took >= 8000 && took < 11000, qPrintable(QString::number(took)));
        QVERIFY(QTest::qWaitFor([&] { return groups.allGone(); }, 2000));
    }

    void concurrentCallersShareOneShell()
    {
        ProcessGroups groups;
        // The delay holds the probe open long enough for the second path() call to arrive while
        // the first is still waiting.
        Script shell(fakeShell().replace("eval", "sleep 0.3; eval"));
        const QString shellPath = shell.path();
        LoginShellPath paths([shellPath] { return LoginShellPath::collectLoginShellPath(shellPath, kMarker); });
        auto first = paths.path();
        auto second = paths.path();
        QCOMPARE(await(first), QStringLiteral("/fake/bin:/usr/bin:/bin"));
        QCOMPARE(await(second), QStringLiteral("/fake/bin:/usr/bin:/bin"));
        QCOMPARE(await(paths.path()), QStringLiteral("/fake/bin:/usr/bin:/bin"));
        // Each run of the script appends one line, so a single entry means that three path() calls
        // started one shell: two shared it and the third got the kept result.
        QCOMPARE(groups.groups().size(), 1);
    }

    // After a failure the fallback comes without probing for 60 s; a success is kept for good.
    void backsOffAfterFailure()
    {
        ManualTime time(1'000'000);
        auto probes = std::make_shared<std::atomic<int>>(0);
        LoginShellPath paths(
            [probes]() -> std::optional<QString> {
                // Fails on the first call and succeeds from the second on, so the counter tells
                // whether a fallback came from a new probe or from the waiting period.
                if (++*probes == 1)
                    return std::nullopt;
                return QStringLiteral("/found/bin");
            },
            time);
        QCOMPARE(await(paths.path()), LoginShellPath::fallbackPath());
        QCOMPARE(probes->load(), 1);
        time.advance(30s);
        QCOMPARE(await(paths.path()), LoginShellPath::fallbackPath());
        QCOMPARE(probes->load(), 1);
        // Now 59 s after the failure (30 + 29), still inside the waiting period; the 2 s further
        // down make it 61 and allow the second probe.
        time.advance(29s);
        QCOMPARE(await(paths.path()), LoginShellPath::fallbackPath());
        QCOMPARE(probes->load(), 1);
        time.advance(2s);
        QCOMPARE(await(paths.path()), QStringLiteral("/found/bin"));
        QCOMPARE(probes->load(), 2);
        time.advance(3600s);
        QCOMPARE(await(paths.path()), QStringLiteral("/found/bin"));
        QCOMPARE(probes->load(), 2);
    }

    void cancelledCallerStopsWaiting()
    {
        auto release = std::make_shared<std::atomic<bool>>(false);
        // Blocks until the test sets the flag, so the probe cannot have finished when the token is
        // cancelled. The flag is shared because the lambda keeps its own reference to it.
        LoginShellPath paths([release]() -> std::optional<QString> {
            while (!release->load())
                std::this_thread::sleep_for(10ms);
            return QStringLiteral("/late/bin");
        });
        CancelToken token;
        auto cancelled = paths.path(token);
        auto patient = paths.path();
        token.cancel();
        // Cancelling ends the wait of this caller only: the probe goes on, and the second caller
        // still gets its result below.
        QVERIFY_THROWS_EXCEPTION(Cancelled, await(cancelled));
        release->store(true);
        QCOMPARE(await(patient), QStringLiteral("/late/bin"));
    }

    void choosesTheUserShell()
    {
        ShellVariable restore;
        qputenv("SHELL", "/usr/bin/fish");
        QCOMPARE(userShellPath(), QStringLiteral("/usr/bin/fish"));
        // An empty SHELL counts as unset: the shell then comes from the user's passwd entry, or is
        // /bin/sh if that names none.
        qputenv("SHELL", "");
        passwd *entry = ::getpwuid(::getuid());
        // Copied into a QString at once, because getpwuid() returns static storage that a later
        // call may overwrite.
        const QString expected = entry && entry->pw_shell && *entry->pw_shell ? QString::fromLocal8Bit(entry->pw_shell)
                                                                               : QStringLiteral("/bin/sh");
        QCOMPARE(userShellPath(), expected);
        qunsetenv("SHELL");
        QCOMPARE(userShellPath(), expected);
    }
};

HALVERN_TEST(LoginShellPathTest)

#include "LoginShellPathTest.moc"
