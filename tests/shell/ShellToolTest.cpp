/*
 * Runs ShellTool against real shells and compares the text it returns, exit line first, then the
 * command's output. Tests either go through call(), which waits for the result, or start
 * tool.run() themselves when they must act while the command is running. Commands built by
 * commandArguments() carry a prefix from ProcessGroups, and that helper then tells whether the
 * started process groups have ended. Time limits are checked with a clock as well as by text, so a
 * result that is right but late still fails.
 */
#include "CodeToolsFixture.h"
#include "ShellFixture.h"
#include "TestRegistry.h"

#include "agent/shell/LoginShellPath.h"
#include "agent/shell/OutputCollector.h"
#include "agent/shell/ShellTool.h"

#include <QDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace halvern;
using namespace halvern::test;
using json = nlohmann::json;

namespace {
// The first folder is one no ordinary PATH contains, so finding it in a command's output proves
// the value came from m_paths. The other two let the shell find sleep, head and tr.
const QString kProbedPath = QStringLiteral("/probed/bin:/usr/bin:/bin");

AgentToolContext contextFor(const std::optional<QString> &workspace)
{
    AgentToolContext context;
    context.conversationID = QUuid::createUuid();
    context.workspace = workspace;
    return context;
}

json commandArguments(const QString &command, std::optional<int> timeout = std::nullopt)
{
    // The prefix is joined straight onto the command, so even an empty command would become
    // non-empty here. Without a timeout the key is left out altogether rather than sent as null.
    json arguments = {{"command", (ProcessGroups::prefix() + command).toStdString()}};
    if (timeout)
        arguments["timeout_seconds"] = *timeout;
    return arguments;
}
} // namespace

class ShellToolTest : public QObject {
    Q_OBJECT

    // Every call gets the same PATH without running a login shell.
    LoginShellPath m_paths{[] { return std::optional<QString>(kProbedPath); }};

    // The tool result text, or "Error: …" as the model reads a failure.
    QString call(ShellTool &tool, const json &arguments, const std::optional<QString> &workspace = std::nullopt)
    {
        // The tool is a local of the test, so the shared pointer gets a deleter that does nothing.
        // That holds only because await() finishes the call before this method returns and the
        // tool goes out of scope.
        auto running = executeToolCall(std::shared_ptr<AgentTool>(&tool, [](AgentTool *) {}), QStringLiteral("c1"),
                                       arguments, contextFor(workspace), CancelToken());
        return await(running).output;
    }

private slots:
    void runsCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("result");
        QTest::newRow("echo") << "echo hi" << "Exit code 0\nhi\n";
        QTest::newRow("no output") << "true" << "Exit code 0\n(no output)";
        // The order out, err, more shows that both streams arrive in the order they were written,
        // not one after the other.
        QTest::newRow("exit 3, stderr interleaved")
            << "echo out; echo err >&2; echo more; exit 3" << "Exit code 3\nout\nerr\nmore\n";
        // $$ is the shell itself. SIGTERM is number 15, and the exit code follows the shell
        // convention 128 + 15 = 143.
        QTest::newRow("killed by a signal") << "kill -TERM $$" << "Exit code 143\n(no output)";
        // The two blanks inside the quotes must survive, and no line break is added after output
        // that ends without one.
        QTest::newRow("command passed unchanged") << "  printf '%s|' \"a  b\"  " << "Exit code 0\na  b|";
    }
    void runsCommands()
    {
        QFETCH(QString, command);
        QFETCH(QString, result);
        ProcessGroups groups;
        ShellTool tool(QStringLiteral("/bin/sh"), &m_paths);
        QCOMPARE(call(tool, commandArguments(command)), result);
        QVERIFY(groups.allGone());
    }

    void refusesMissingCommand_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        // These rows are raw JSON because commandArguments() would put its prefix in front and
        // hide the empty and blank cases.
        QTest::newRow("absent") << QByteArray("{}");
        QTest::newRow("not a string") << QByteArray("{\"command\":5}");
        QTest::newRow("empty") << QByteArray("{\"command\":\"\"}");
        QTest::newRow("blank") << QByteArray("{\"command\":\" \\t  \"}");
    }
    void refusesMissingCommand()
    {
        QFETCH(QByteArray, arguments);
        ShellTool tool(QStringLiteral("/bin/sh"), &m_paths);
        QCOMPARE(call(tool, json::parse(arguments.toStdString())), QStringLiteral("Error: Missing command."));
    }

    void missingShellFailsToStart()
    {
        // No ProcessGroups is needed, since nothing starts. The failure names the shell's path,
        // not the command.
        ShellTool tool(QStringLiteral("/nonexistent/zsh"), &m_paths);
        QCOMPARE(call(tool, commandArguments(QStringLiteral("echo hi"))),
                 QStringLiteral("Error: Cannot start /nonexistent/zsh: No such file or directory"));
    }

    void runsInProjectOrHome()
    {
        ProcessGroups groups;
        Project project;
        ShellTool tool(QStringLiteral("/bin/sh"), &m_paths);
        QCOMPARE(call(tool, commandArguments(QStringLiteral("pwd")), project.root()),
                 QStringLiteral("Exit code 0\n") + project.root() + QLatin1Char('\n'));
        // Without a workspace the same command has to start in the home folder.
        QCOMPARE(call(tool, commandArguments(QStringLiteral("pwd"))),
                 QStringLiteral("Exit code 0\n") + QDir::homePath() + QLatin1Char('\n'));
    }

    // A shell that skips the login start-up files shows the environment as the tool sets it.
    void setsPathAndTerminal()
    {
        ProcessGroups groups;
        // The script stands in for the shell and insists on -lc as its first argument. Anything
        // else ends with code 9, which would show up in the compared exit line. It then runs the
        // command through a plain sh -c.
        Script shell("[ \"$1\" = -lc ] || exit 9\nexec /bin/sh -c \"$2\"\n");
        ShellTool tool(shell.path(), &m_paths);
        QCOMPARE(call(tool, commandArguments(QStringLiteral("echo \"$PATH|$TERM|$NO_COLOR\""))),
                 QStringLiteral("Exit code 0\n") + kProbedPath + QStringLiteral("|dumb|1\n"));
    }

    void capsLongOutput()
    {
        ProcessGroups groups;
        ShellTool tool(QStringLiteral("/bin/sh"), &m_paths);
        // Of 200000 characters the first and last 15000 are kept, so the marker must report 200000
        // - 30000 = 170000.
        const QString result = call(tool, commandArguments(QStringLiteral("head -c 200000 /dev/zero | tr '\\0' a")));
        QCOMPARE(result, QStringLiteral("Exit code 0\n") + QString(15000, u'a')
                             + QStringLiteral("\n…[170000 characters omitted]…\n") + QString(15000, u'a'));
    }

    void timesOut()
    {
        ProcessGroups groups;
        ShellTool tool(QStringLiteral("/bin/sh"), &m_paths);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(call(tool, commandArguments(QStringLiteral("sleep 5"), 1)),
                 QStringLiteral("Timed out after 1 s\n(no output)"));
        // The lower bound shows the one-second limit was waited out, the upper one that the call
        // did not simply wait for sleep 5 to finish.
        QVERIFY2(clock.elapsed() >= 1000 && clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(groups.allGone());
    }

    void timeoutKeepsOutputSoFar()
    {
        ProcessGroups groups;
        ShellTool tool(QStringLiteral("/bin/sh"), &m_paths);
        QCOMPARE(call(tool, commandArguments(QStringLiteral("echo started; sleep 5"), 1)),
                 QStringLiteral("Timed out after 1 s\nstarted\n"));
    }

    void cancellationEndsTheGroup()
    {
        ProcessGroups groups;
        ShellTool tool(QStringLiteral("/bin/sh"), &m_paths);
        CancelToken token;
        auto running = tool.run(commandArguments(QStringLiteral("sleep 30 & sleep 30 & wait")), contextFor(std::nullopt),
                                token);
        // Cancelling before the shell has registered its group would test a call that never
        // started. The short wait after this gives the shell time to launch both sleeps.
        QVERIFY(groups.waitForGroups(1));
        QTest::qWait(100);
        QElapsedTimer clock;
        clock.start();
        token.cancel();
        try {
            await(running);
            QFAIL("a cancelled call returned a result");
        } catch (const Cancelled &) {
        }
        // Far below the 30 s of the sleeps, so they must have been ended rather than waited for.
        QVERIFY2(clock.elapsed() < 1900, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(groups.allGone());
    }

    // Processes the command sends out of its group, one by setsid and one daemonised (its
    // parent gone at once), end with the call when it times out or is cancelled.
    void detachedDescendantsEndWithTheCall_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("timeout") << false;
        QTest::newRow("cancel") << true;
    }
    void detachedDescendantsEndWithTheCall()
    {
        QFETCH(bool, cancel);
        ProcessGroups groups;
        ShellTool tool(QStringLiteral("/bin/sh"), &m_paths);
        // Each detached sleep leads a session of its own (setsid does not fork here), so its pid
        // names its group in the list the test ends at the end.
        const QString command = QStringLiteral(
            "setsid sleep 30 >/dev/null 2>&1 & echo $! >> \"$HALVERN_TEST_GROUPS\"; "
            "sh -c 'setsid sleep 31 >/dev/null 2>&1 & echo $! >> \"$HALVERN_TEST_GROUPS\"'; sleep 30");
        CancelToken token;
        auto running = tool.run(commandArguments(command, 2), contextFor(std::nullopt), token);
        // Three groups are expected: the shell's own and one for each of the two setsid sleeps.
        // The last sleep 30 keeps the shell alive until the timeout or the cancel.
        QVERIFY(groups.waitForGroups(3));
        const QList<pid_t> started = groups.groups();
        // A pid is written before its process has made its session; wait until each has.
        for (pid_t pid : started)
            QVERIFY2(QTest::qWaitFor([pid] { return !ProcessGroups::isGone(pid); }, 5000), qPrintable(QString::number(pid)));
        if (cancel)
            token.cancel();
        QElapsedTimer clock;
        clock.start();
        try {
            const QString result = await(running);
            QVERIFY(!cancel);
            QCOMPARE(result, QStringLiteral("Timed out after 2 s\n(no output)"));
        } catch (const Cancelled &) {
            QVERIFY(cancel);
        }
        // In the timeout row this span still includes what is left of the 2 s limit, hence the
        // wider bound.
        QVERIFY2(clock.elapsed() < 3500, qPrintable(QString::number(clock.elapsed())));
        for (pid_t pid : started)
            QVERIFY2(ProcessGroups::isGone(pid) && ::kill(pid, 0) != 0, qPrintable(QString::number(pid)));
    }

    // A background process keeps the output open: the result comes 0.5 s after the shell ends
    // and the pipe is drained until that process closes it (here: until the application ends it).
    void backgroundProcessHoldingOutput()
    {
        ProcessGroups groups;
        ShellTool tool(QStringLiteral("/bin/sh"), &m_paths);
        // Compared as a difference, so pipes still draining from an earlier test do not matter.
        const int draining = drainingPipeCount();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(call(tool, commandArguments(QStringLiteral("sleep 30 & echo started"))),
                 QStringLiteral("Exit code 0\nstarted\n"));
        // The lower bound sits a little under the 0.5 s wait to allow for timer rounding.
        QVERIFY2(clock.elapsed() >= 450 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(drainingPipeCount(), draining + 1);
        QVERIFY(!groups.allGone());
        // What the application does on quitting.
        endDrainingGroups();
        // The pipe closes only after the sleep has died and the event loop has noticed, so the
        // count is polled instead of read once.
        QVERIFY(QTest::qWaitFor([&] { return drainingPipeCount() == draining; }, 3000));
        QVERIFY(groups.allGone());
    }
};

HALVERN_TEST(ShellToolTest)

#include "ShellToolTest.moc"
