/*
 * Runs MCPManager against real npm servers and follows the path from a saved configuration to a
 * tool's answer. The tests save their configurations in the UserDefaults list, start them through
 * the manager, and then call tools either by server id or through the tool objects that
 * ensureStarted returns. An in-memory keychain and an emptied list come before each test, so no
 * entry carries over. Servers run as child processes, so their end is polled rather than expected
 * at once. Without Node and the npm fixtures the tests skip.
 */
#include "TestRegistry.h"

#include "Await.h"
#include "MCPTestSupport.h"
#include "mcp/manager/MCPManager.h"
#include "mcp/manager/NodeCompatibility.h"
#include "mcp/transport/MCPConnection.h"
#include "platform/defaults/UserDefaults.h"

#include <QProcess>
#include <QTcpServer>
#include <QTest>

using namespace halvern;
using halvern::test::await;

namespace {
// The entry reuses the configuration's idText, which is the key for status, tools, connection and
// stop. The false marks it as a user's server, not a preset.
MCPManager::Entry entryOf(const MCPServerConfig &config)
{
    return { config.idText(), config.name, false, config };
}

QStringList toolNames(const MCPManager &manager, const QString &id)
{
    QStringList names;
    for (const MCPToolInfo &tool : manager.tools(id))
        names.append(tool.name);
    return names;
}

// Listening on port 0 lets the system pick an unused port. The probe closes when the function
// returns, which frees the number for the server that is started next.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
} // namespace

// The servers people actually add, from npm, over stdio and Streamable HTTP.
class MCPRealServersTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::MemoryKeychain> keychain;
    // Declared after the keychain, so it would also be destroyed first if cleanup did not run.
    std::unique_ptr<MCPManager> manager;

private slots:
    void init()
    {
        keychain = std::make_unique<test::MemoryKeychain>();
        manager = std::make_unique<MCPManager>();
        // The list lives in UserDefaults, outside both objects above, so new instances alone would
        // not empty it.
        UserDefaults::standard().remove(mcpstore::serversKey);
    }
    void cleanup()
    {
        // Servers stop while the manager and the keychain still exist. The keychain goes last
        // because its destructor takes the backend away from KeychainStore.
        manager->stopAll(0.5);
        manager.reset();
        keychain.reset();
    }

    void everythingOverStdio()
    {
        REQUIRE_PEERS();
        const MCPServerConfig everything = test::stdioConfig("Everything", test::npmBin("mcp-server-everything"));
        mcpstore::saveServerConfigs({ everything });
        const QString id = everything.idText();
        await(manager->start(entryOf(everything), false));
        QCOMPARE(manager->status(id)->kind, MCPManager::Status::Kind::ready);
        QVERIFY(toolNames(*manager, id).contains("echo"));
        QCOMPARE(await(manager->callTool(id, "echo", { { "message", "hi" } })), QStringLiteral("Echo: hi"));

        // Only the concrete stdio connection has a process id. It must be read before the restart,
        // because afterwards connection(id) gives the new process. The same number serves as the
        // process group in groupAlive.
        const qint64 first = std::dynamic_pointer_cast<MCPConnection>(manager->connection(id))->processId();
        await(manager->restart(id));
        QCOMPARE(manager->status(id)->kind, MCPManager::Status::Kind::ready);
        const qint64 second = std::dynamic_pointer_cast<MCPConnection>(manager->connection(id))->processId();
        QVERIFY(second != first);
        // The old group may outlive the restart for a moment, so its end is polled for up to 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(!test::groupAlive(first), 5000);
        manager->stop(id);
        QTRY_VERIFY_WITH_TIMEOUT(!test::groupAlive(second), 5000);
    }

    void everythingOverStreamableHttp()
    {
        REQUIRE_PEERS();
        const int port = freePort();
        QProcess server;
        // Started as the app starts a Node server, so Debian's Node 18 runs it too.
        QHash<QString, QString> own;
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        for (const QString &key : system.keys())
            own.insert(key, system.value(key));
        // Inserted after the copy of the system environment, so it replaces a PORT that was
        // inherited.
        own.insert("PORT", QString::number(port));
        own = nodecompat::environmentFor(own, await(MCPManager::nodeMajorVersion(test::nodePath())));
        QProcessEnvironment env;
        for (auto it = own.cbegin(); it != own.cend(); ++it)
            env.insert(it.key(), it.value());
        server.setProcessEnvironment(env);
        server.start(test::npmBin("mcp-server-everything"), { "streamableHttp" });
        QVERIFY(server.waitForStarted());
        QByteArray output;
        // Each read drains the buffer, so the pieces are joined: "listening" could arrive split
        // over two reads. Connecting before this line appears could be refused.
        QTRY_VERIFY_WITH_TIMEOUT((output += server.readAllStandardError()).contains("listening"), 15000);

        const MCPServerConfig everything = test::httpConfig("Everything HTTP", QStringLiteral("http://127.0.0.1:%1/mcp").arg(port));
        mcpstore::saveServerConfigs({ everything });
        const QString id = everything.idText();
        const QList<AgentToolPtr> tools = await(manager->ensureStarted());
        QCOMPARE(manager->status(id)->kind, MCPManager::Status::Kind::ready);
        // The tool name joins mcp, the server name and the tool with double underscores. The space
        // in "Everything HTTP" becomes a single underscore.
        AgentToolPtr echo = findTool(tools, "mcp__Everything_HTTP__echo");
        QVERIFY(echo);
        QCOMPARE(await(echo->run({ { "message", "over http" } }, {}, {})), QStringLiteral("Echo: over http"));

        manager->stop(id);
        QByteArray log;
        // Stopping an HTTP server ends the session, not the process, so the proof is a line in the
        // server's log.
        QTRY_VERIFY_WITH_TIMEOUT((log += server.readAllStandardOutput()).contains("session termination"), 5000);
        // The test started this process itself, so the test has to end it.
        server.terminate();
        QVERIFY(server.waitForFinished(5000));
    }

    void filesystemAndMemory()
    {
        REQUIRE_PEERS();
        QTemporaryDir folder;
        QFile file(folder.filePath("note.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello");
        file.close();
        const QString root = QFileInfo(folder.path()).canonicalFilePath();
        const MCPServerConfig files = test::stdioConfig("Files", test::npmBin("mcp-server-filesystem"), { root });
        const MCPServerConfig memory = test::stdioConfig("Memory", test::npmBin("mcp-server-memory"));
        mcpstore::saveServerConfigs({ files, memory });
        // The server's own environment comes from its keychain item.
        mcpstore::setKeychainDictionary({ { "MEMORY_FILE_PATH", folder.filePath("memory.jsonl") } },
                                        mcpstore::environmentItem(memory.idText()));

        // One call starts both saved servers and returns their tools in one list, where the server
        // name in the prefix tells them apart.
        const QList<AgentToolPtr> tools = await(manager->ensureStarted());
        QVERIFY(findTool(tools, "mcp__Files__list_directory"));
        QVERIFY(findTool(tools, "mcp__Memory__read_graph"));
        const QString listing = await(manager->callTool(files.idText(), "list_directory", { { "path", root.toStdString() } }));
        QVERIFY2(listing.contains("[FILE] note.txt"), qPrintable(listing));

        // Braces around a single value make a one-element array here, so this gives
        // "observations":["runs MCP"].
        const nlohmann::json entity = { { "name", "Halvern" }, { "entityType", "app" }, { "observations", { "runs MCP" } } };
        const nlohmann::json created = { { "entities", { entity } } };
        await(manager->callTool(memory.idText(), "create_entities", created));
        const QString graph = await(manager->callTool(memory.idText(), "read_graph", nlohmann::json::object()));
        QVERIFY2(graph.contains("runs MCP"), qPrintable(graph));
        // The file appears in the test's folder only if MEMORY_FILE_PATH travelled from the
        // keychain item into the server's environment.
        QVERIFY(QFileInfo::exists(folder.filePath("memory.jsonl")));
    }
};

HALVERN_TEST(MCPRealServersTest)
#include "MCPRealServersTest.moc"
