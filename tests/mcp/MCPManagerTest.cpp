/*
 * Runs MCPManager against real child processes (sleep, shell scripts, a Node fixture server) and
 * checks what it reports: statuses, tool lists, connections and log lines. A test usually saves
 * configurations in UserDefaults first, makes a manager with replaced dependencies, then awaits
 * start, restart, retry or ensureStarted and reads the result by the server's id. Starts are
 * coroutines, so a test can hold one unfinished and then stop the server, cancel the turn or
 * destroy the manager. Retry waits are measured on a clock moved by hand, and the stored keys are
 * cleared before each test, so one test's servers don't start in the next.
 */
#include "TestRegistry.h"

#include "Await.h"
#include "MCPTestSupport.h"
#include "SealedMemory.h"
#include "agent/core/AgentToolError.h"
#include "agent/mcp/MCPToolSupply.h"
#include "mcp/manager/MCPManager.h"
#include "mcp/transport/MCPConnection.h"
#include "mcp/transport/MCPError.h"
#include "platform/async/Waker.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "platform/log/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace std::chrono_literals;
using halvern::test::await;

namespace {
// Lets a test hand a configuration straight to start() without fetching it from
// MCPManager::entries(). The id is the same idText() that the tests later pass to status(), stop()
// and restart().
MCPManager::Entry entryOf(const MCPServerConfig &config)
{
    return { config.idText(), config.name, false, config };
}

// Whether this process has a child `sleep` running.
bool sleepChildRunning()
{
    const QString parent = QString::number(QCoreApplication::applicationPid());
    // Folders without a readable stat file, and processes that end during the scan, fail to open
    // and are skipped.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QString line = QString::fromLatin1(stat.readAll());
        // The command name may itself hold spaces or parentheses, so fields are counted from the
        // last ')'. For "412 (sleep) S 400 1" the text after ") " splits into "S", "400", "1", and
        // after[1] is the parent pid 400.
        const QStringList after = line.mid(line.lastIndexOf(u')') + 2).split(u' ');
        if (line.contains(QLatin1String("(sleep)")) && after.size() > 1 && after[1] == parent)
            return true;
    }
    return false;
}

// Counts by substring, so a test can pass a whole message, or just its beginning to count every
// failure of a server whatever the reason.
int countLines(const LogCapture &log, const QString &text)
{
    return int(log.messages("HalvernAI.network").filter(text).size());
}

QStringList names(const QList<AgentToolPtr> &tools)
{
    QStringList out;
    for (const AgentToolPtr &tool : tools)
        out.append(tool->definition().name);
    return out;
}

// `mode` reaches the fixture script as its argument and selects how it behaves; the tests here use
// "plain" and "many".
MCPServerConfig fixtureConfig(const QString &name, const QString &mode, bool enabled = true)
{
    return test::stdioConfig(name, test::nodePath(), { test::fixtureServer(), mode }, enabled);
}

// An executable shell script `name` in `folder`, standing in for a program on the search path.
void writeScript(const QTemporaryDir &folder, const QString &name, const QByteArray &body)
{
    QFile file(folder.filePath(name));
    // QVERIFY returns from this helper only, so after a failure here the calling test is marked
    // failed but still runs on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    // Closing writes out the buffered text before the execute permission makes the script usable.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

// Holds what the tests share. Qt Test uses one object for all test functions, so init() and
// cleanup() have to renew these fields around each of them.
class MCPManagerTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::MemoryKeychain> keychain;
    // Declared before the manager, which gets a bare pointer to it: members are destroyed in
    // reverse order, so the clock outlives its user.
    std::unique_ptr<ManualTime> time;
    std::unique_ptr<MCPManager> manager;

    MCPManager &make(MCPManager::Dependencies deps = {})
    {
        // Replaces any clock the caller put into `deps`, so a manager made here follows `time`.
        deps.clock = time.get();
        // A second call within a test destroys the previous manager, and references returned
        // earlier then dangle.
        manager = std::make_unique<MCPManager>(std::move(deps));
        return *manager;
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows don't
    // inherit servers or clock time either.
    void init()
    {
        keychain = std::make_unique<test::MemoryKeychain>();
        time = std::make_unique<ManualTime>(1'000'000);
        UserDefaults::standard().remove(mcpstore::serversKey);
        UserDefaults::standard().remove(MCPManager::builtinEnabledKey);
    }
    // Runs after a failed check too. The check macros return early from a test, so child processes
    // are stopped here rather than at the end of each test.
    void cleanup()
    {
        // Null for tests that never call make(), such as those using the shared or the sealed
        // manager.
        if (manager)
            manager->stopAll(0.5);
        // The manager goes first, so that its destructor still runs with the keychain in place.
        manager.reset();
        keychain.reset();
    }

    void aFreshInstallationStartsNothing()
    {
        MCPManager &m = make();
        QVERIFY(await(m.ensureStarted()).isEmpty());
        // The built-in server is off by default and gets no status entry at all, not even a
        // stopped one.
        QVERIFY(m.statuses().isEmpty());
    }

    // Counts start attempts by their log lines, one for each failure. The first start makes 1;
    // ensureStarted at 59 s adds none; a start at 60 s makes 2; restart() makes 3 although the
    // clock has not moved since the second failure.
    void aFailedServerWaitsAMinute()
    {
        const MCPServerConfig broken = test::stdioConfig("Broken", "no-such-mcp-server-command");
        mcpstore::saveServerConfigs({ broken });
        MCPManager &m = make();
        LogCapture log;
        // Only the beginning of the line, so that later counts include each failure whatever its
        // message.
        const QString failed = QStringLiteral("MCP Broken failed: ");
        await(m.start(entryOf(broken), false));
        const QString message = MCPError::commandNotFound("no-such-mcp-server-command").localizedDescription();
        QCOMPARE(m.status(broken.idText()), MCPManager::Status::failed(message));
        QVERIFY(m.commandNotFound().contains(broken.idText()));
        QCOMPARE(countLines(log, failed + message), 1);

        time->advance(59s);
        // ensureStarted still completes normally while the server is waiting; it just has no tools
        // to give.
        QVERIFY(await(m.ensureStarted()).isEmpty());
        QCOMPARE(countLines(log, failed), 1);
        time->advance(1s);
        await(m.start(entryOf(broken), false));
        QCOMPARE(countLines(log, failed), 2);
        // An explicit restart ignores the wait that holds back ensureStarted.
        await(m.restart(broken.idText()));
        QCOMPARE(countLines(log, failed), 3);

        // A call to a tool of the failed server reports the failure without a new start.
        try {
            await(m.callTool(broken.idText(), "x", nlohmann::json::object()));
            QFAIL("expected a failure");
        } catch (const MCPError &e) {
            QCOMPARE(e.kind(), MCPError::Kind::server);
            // The caller gets the text kept from the failed start, the same one that status()
            // shows.
            QCOMPARE(e.localizedDescription(), message);
        }
        QCOMPARE(countLines(log, failed), 3);

        // A stop clears the failure and the command-not-found mark together, so no stale hint
        // stays behind.
        m.stop(broken.idText());
        QCOMPARE(m.status(broken.idText()), MCPManager::Status::stopped());
        QVERIFY(!m.commandNotFound().contains(broken.idText()));
    }

    // The start is held in `starting` without being awaited, so the test can stop the server while
    // the handshake is still out. When the start then ends, it must neither turn stopped into
    // failed nor log a failure.
    void aStopDuringTheHandshakeWins()
    {
        // sleep never answers "initialize".
        const MCPServerConfig silent = test::stdioConfig("Silent", "sleep", { "30" });
        mcpstore::saveServerConfigs({ silent });
        MCPManager &m = make();
        LogCapture log;
        auto starting = m.start(entryOf(silent), false);
        // QTRY_COMPARE runs the event loop until the status matches, which lets the start reach
        // the handshake before the stop.
        QTRY_COMPARE(m.status(silent.idText()), MCPManager::Status::starting());
        m.stop(silent.idText());
        await(starting);
        QCOMPARE(m.status(silent.idText()), MCPManager::Status::stopped());
        QVERIFY(!m.hasConnection(silent.idText()));
        QCOMPARE(countLines(log, "failed"), 0);
        // A stop of an id with nothing running still takes effect.
        m.stop("nothing");
        QCOMPARE(m.status("nothing"), MCPManager::Status::stopped());
    }

    // The manager may go while a start is out: while the search path is looked up, or once the
    // server runs and the handshake waits. Nothing of the manager is touched afterwards (its
    // memory is sealed: a touch crashes) and the start ends.
    void aManagerGoneMidStartIsLeftAlone_data()
    {
        QTest::addColumn<bool>("duringLookup");
        QTest::newRow("while the search path is looked up") << true;
        QTest::newRow("during the handshake") << false;
    }
    void aManagerGoneMidStartIsLeftAlone()
    {
        QFETCH(bool, duringLookup);
        const MCPServerConfig silent = test::stdioConfig("Silent", "sleep", { "30" });
        mcpstore::saveServerConfigs({ silent });
        // The lookup coroutine refers to `found` and `lookingUp`, so both are declared before the
        // manager and stay until the start has ended.
        Waker found;
        bool lookingUp = false;
        MCPManager::Dependencies deps;
        deps.clock = time.get();
        // The captures of a coroutine lambda live in the lambda object, not in the coroutine's
        // frame. That object may go with the manager during the wait, so no capture is read after
        // co_await.
        deps.searchPath = [&found, &lookingUp, duringLookup]() -> QCoro::Task<QString> {
            if (duringLookup) {
                lookingUp = true;
                co_await found.wait();
            }
            // The real PATH, so that `sleep` is found and the handshake row gets a running child.
            co_return qEnvironmentVariable("PATH");
        };
        test::SealedMemory<MCPManager> gone(std::move(deps));
        auto starting = gone->start(entryOf(silent), false);
        // Waits until the start has reached the point the row is about; destroying earlier would
        // test another moment.
        if (duringLookup)
            QTRY_VERIFY(lookingUp);
        else
            QTRY_VERIFY(sleepChildRunning());
        // The manager must be gone before the trigger, so that the lookup resumes against sealed
        // memory. In the handshake row nobody waits on `found`, and the trigger has no effect.
        gone.destroyAndSeal();
        found.trigger();
        await(starting);
        QVERIFY(gone.isSealed());
        // No child may be left: a running one has to be ended, and in the lookup row none may be
        // launched after the manager is gone.
        QTRY_VERIFY(!sleepChildRunning());
    }

    // The shared manager supplies the turn's tools; a cancelled turn stops waiting at once while
    // the slow start goes on, and a second turn joins that start.
    void aCancelledTurnStopsWaiting()
    {
        const MCPServerConfig silent = test::stdioConfig("Silent", "sleep", { "30" });
        mcpstore::saveServerConfigs({ silent });
        // From here mcpToolsForTurn() asks MCPManager::shared(), so this test does not use the
        // `manager` field and has to stop the server itself.
        installMCPToolSupply();
        MCPManager &shared = MCPManager::shared();
        CancelToken turn;
        auto tools = mcpToolsForTurn(turn);
        QTRY_COMPARE(shared.status(silent.idText()), MCPManager::Status::starting());
        // Joins the start already out. It is awaited only after the stop, to show that the turn's
        // cancel did not end it.
        auto second = shared.ensureStarted();
        QElapsedTimer timer;
        timer.start();
        turn.cancel();
        QVERIFY(await(tools).isEmpty());
        // The silent child sleeps for 30 seconds, so an answer within one second can only come
        // from the cancel.
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(shared.status(silent.idText()), MCPManager::Status::starting());
        shared.stop(silent.idText());
        // Stopping the server ends the start this call waits on, which releases it with an empty
        // list.
        QVERIFY(await(second).isEmpty());
        QCOMPARE(shared.status(silent.idText()), MCPManager::Status::stopped());
        // Removes the supply again, so later tests don't reach the shared manager through it.
        MCPToolSupply::install(nullptr);
    }

    void toolsCallsAndAnExitAfterReady()
    {
        REQUIRE_PEERS();
        const MCPServerConfig fixture = fixtureConfig("Fixture", "plain");
        // "Off" is stored but disabled, so the nine tools expected below all come from "Fixture".
        mcpstore::saveServerConfigs({ fixture, fixtureConfig("Off", "plain", false) });
        MCPManager &m = make();
        const QList<AgentToolPtr> tools = await(m.ensureStarted());
        const QString id = fixture.idText();
        QCOMPARE(m.status(id), MCPManager::Status::ready(9)); // the nameless tool is skipped
        QCOMPARE(names(tools).first(), QStringLiteral("mcp__Fixture__echo"));
        QVERIFY(names(tools).contains("mcp__Fixture__odd_schema"));
        // Schemas reach the agent as objects of type "object" whatever the server sent, odd_schema
        // included.
        for (const AgentToolPtr &tool : tools) {
            QCOMPARE(tool->accessClass(), AgentToolAccess::execute);
            const nlohmann::json schema = nlohmann::json::parse(tool->definition().parametersJSON.toStdString());
            QVERIFY(schema.is_object());
            QCOMPARE(schema["type"], nlohmann::json("object"));
        }
        QCOMPARE(tools.first()->definition().description, QStringLiteral("[MCP server Fixture] Echoes its text"));

        // Calls go through the agent tool, by the tool's own name.
        AgentToolPtr echo = findTool(tools, "mcp__Fixture__echo");
        QCOMPARE(await(echo->run({ { "text", "hi" } }, {}, {})), QStringLiteral("echo: hi"));
        // The content items of one result are joined by line breaks; an image or a resource
        // without text leaves a short placeholder instead of its data.
        QCOMPARE(await(m.callTool(id, "render", nlohmann::json::object())),
                 QStringLiteral("a\n[image: image/png]\ninside\n[resource: file:///y.bin]\nb"));
        // An error reported by the tool itself arrives as AgentToolError with the tool's text,
        // unlike the MCPError thrown when the process dies.
        try {
            await(m.callTool(id, "fail", nlohmann::json::object()));
            QFAIL("expected a tool error");
        } catch (const AgentToolError &e) {
            QCOMPARE(e.message, QStringLiteral("it broke"));
        }

        // The process ends after it was ready: failed, tools gone, restarted at once next turn.
        LogCapture log;
        // Read while the connection exists; after the exit the manager has none to ask.
        const qint64 group = std::dynamic_pointer_cast<MCPConnection>(m.connection(id))->processId();
        QVERIFY_THROWS_EXCEPTION(MCPError, await(m.callTool(id, "die", nlohmann::json::object())));
        const QString exited = MCPError::exited("dying on purpose").localizedDescription();
        // The call may fail before the manager has handled the exit, so the status is polled; the
        // checks after it rely on that having happened.
        QTRY_COMPARE(m.status(id), MCPManager::Status::failed(exited));
        QVERIFY(m.tools(id).isEmpty());
        QVERIFY(!m.hasConnection(id));
        QVERIFY(log.contains("HalvernAI.network", "MCP " + id + " exited: dying on purpose"));
        QTRY_VERIFY(!test::groupAlive(group));
        // No clock advance is needed here: an exit after ready does not bring the one-minute wait
        // of a failed start.
        QCOMPARE(names(await(m.ensureStarted())).size(), 9);
        QCOMPARE(m.status(id), MCPManager::Status::ready(9));
    }

    void listingStopsAfter200Tools()
    {
        REQUIRE_PEERS();
        const MCPServerConfig many = fixtureConfig("Many", "many");
        mcpstore::saveServerConfigs({ many });
        MCPManager &m = make();
        await(m.start(entryOf(many), false));
        // The limit ends the listing but does not trim it: all 300 tools received are kept, past
        // the 200, down to t1_149.
        QCOMPARE(m.status(many.idText()), MCPManager::Status::ready(300));
        QCOMPARE(m.tools(many.idText()).last().name, QStringLiteral("t1_149"));
    }

    // retry() runs a disabled server once to try it. The ready(9) result stays visible, but the
    // connection is closed again.
    void retryOfADisabledServerKeepsItsOutcome()
    {
        REQUIRE_PEERS();
        const MCPServerConfig off = fixtureConfig("Off", "plain", false);
        mcpstore::saveServerConfigs({ off });
        MCPManager &m = make();
        await(m.retry(off.idText()));
        QCOMPARE(m.status(off.idText()), MCPManager::Status::ready(9));
        QVERIFY(!m.hasConnection(off.idText()));
    }

    void theBuiltInServer()
    {
        QTemporaryDir bin;
        QTemporaryDir data;
        MCPManager::Dependencies deps;
        std::optional<QString> key;
        // Captures `key` by reference, so assigning it later signs the same manager in without
        // making a new one.
        deps.serviceModelKey = [&key] { return key; };
        deps.builtinServerFolder = data.path();
        // Only the temporary folder is searched, so node or brew installed on the machine can't
        // change the outcome.
        deps.searchPath = [path = bin.path()]() -> QCoro::Task<QString> { co_return path; };
        MCPManager &m = make(deps);
        // No servers are stored at this point, and the built-in entry is listed first.
        const MCPManager::Entry builtin = MCPManager::entries().first();

        // Off unless switched on.
        QVERIFY(!m.isEnabled(builtin));
        QVERIFY(await(m.ensureStarted()).isEmpty());
        QVERIFY(m.statuses().isEmpty());

        // Signed out: no process.
        await(m.retry(builtin.id));
        QCOMPARE(m.status(builtin.id), MCPManager::Status::failed(localized("mcp.dazirodav.signedOut")));

        // Signed in, but no bundle and nothing on the PATH: the installed command is missing.
        key = QStringLiteral("sk-test");
        await(m.restart(builtin.id));
        QCOMPARE(m.status(builtin.id), MCPManager::Status::failed(MCPError::commandNotFound("dazirodav-mcp").localizedDescription()));
        QVERIFY(m.commandNotFound().contains(builtin.id));
        QVERIFY(!m.homebrewAvailable());

        // A bundle and a Node that is too old; brew is on the PATH.
        QDir(data.path()).mkpath("DazirodavMCP.bundle");
        // The empty folder is enough: the path is given although index.js does not exist.
        QCOMPARE(m.builtinServerScriptPath(), data.filePath("DazirodavMCP.bundle/index.js"));
        const auto script = [&](const QString &name, const QByteArray &body) { writeScript(bin, name, body); };
        // Prints 16 whatever its arguments are, so it answers the version query as an old Node.
        script("node", "echo 16\n");
        script("brew", "exit 0\n");
        const MCPManager::Launch launch = m.launch(builtin);
        QCOMPARE(launch.command, QStringLiteral("node"));
        QCOMPARE(launch.arguments, QStringList{ data.filePath("DazirodavMCP.bundle/index.js") });
        // The key travels in the environment; the argument list checked above holds the script
        // path alone.
        QCOMPARE(launch.environment.value("DAZIRODAV_MODEL_KEY"), QStringLiteral("sk-test"));
        QVERIFY(launch.environment.contains("DAZIRODAV_BASE_URL"));
        await(m.restart(builtin.id));
        // A Node that is too old is reported just like a missing one.
        QCOMPARE(m.status(builtin.id), MCPManager::Status::failed(MCPError::commandNotFound("node").localizedDescription()));
        QVERIFY(m.homebrewAvailable());
        QCOMPARE(await(MCPManager::nodeMajorVersion(bin.filePath("node"))), std::optional<int>(16));
    }

    // A server started through Node 18 (Debian 12's) gets the flag that puts Web Crypto on the
    // global object, which the SDK's HTTP sessions need; other Nodes and the user's own choice
    // are left alone.
    void nodeOptionsFollowTheInstalledNode_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QString>("inherited");
        QTest::addColumn<QString>("expected");
        QTest::newRow("node 18") << QByteArray("18") << QString() << QStringLiteral("--experimental-global-webcrypto");
        // The flag is added after the user's options with a space between, so theirs are kept.
        QTest::newRow("node 18, own options") << QByteArray("18") << QStringLiteral("--max-old-space-size=512")
                                              << QStringLiteral("--max-old-space-size=512 --experimental-global-webcrypto");
        QTest::newRow("node 18, switched off") << QByteArray("18") << QStringLiteral("--no-experimental-global-webcrypto")
                                               << QStringLiteral("--no-experimental-global-webcrypto");
        QTest::newRow("node 20") << QByteArray("20") << QString() << QString();
        // A node that prints no version counts as unknown and gets no flag.
        QTest::newRow("no answer") << QByteArray("") << QString() << QString();
    }
    // The "server" is a script that writes the NODE_OPTIONS it received into a file and exits. The
    // start therefore fails, and only the recorded text matters.
    void nodeOptionsFollowTheInstalledNode()
    {
        QFETCH(QByteArray, version);
        QFETCH(QString, inherited);
        QFETCH(QString, expected);
        QTemporaryDir bin;
        const auto script = [&](const QString &name, const QByteArray &body) { writeScript(bin, name, body); };
        script("node", "echo " + version + "\n");
        const QString seen = bin.filePath("seen");
        // printf adds no line break, so the file can be compared exactly. The scripts use shell
        // builtins alone, because the search path holds just this folder.
        script("server", "printf %s \"$NODE_OPTIONS\" > '" + seen.toUtf8() + "'\nexit 1\n");
        MCPManager::Dependencies deps;
        deps.searchPath = [path = bin.path()]() -> QCoro::Task<QString> { co_return path; };
        deps.processEnvironment = [inherited] {
            QHash<QString, QString> env{ { "HOME", QDir::homePath() } };
            // An empty row leaves the variable unset, and the test runner's own NODE_OPTIONS never
            // gets in.
            if (!inherited.isEmpty())
                env.insert("NODE_OPTIONS", inherited);
            return env;
        };
        MCPManager &m = make(deps);
        const MCPServerConfig server = test::stdioConfig("Recorder", "server");
        mcpstore::saveServerConfigs({ server });
        await(m.start(entryOf(server), false));
        QTRY_VERIFY(QFileInfo::exists(seen));
        QFile recorded(seen);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(recorded.readAll()), expected);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it.
HALVERN_TEST(MCPManagerTest)
#include "MCPManagerTest.moc"
