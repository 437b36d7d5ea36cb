/*
 * Checks the two agent tools that add and remove MCP servers: their definitions, the summary shown
 * for approval, the refusals, and one complete cycle of add, update and remove. run() works
 * through an MCPManager and leaves its result in the server list in UserDefaults, with environment
 * values in the keychain. Each test therefore gets a fresh in-memory keychain, a fresh manager and
 * an empty list. Replies and failures are compared word for word, because they are what the
 * calling model reads.
 */
#include "TestRegistry.h"

#include "Await.h"
#include "MCPTestSupport.h"
#include "mcp/manager/MCPManager.h"
#include "mcp/tools/MCPAdminTools.h"
#include "mcp/transport/MCPError.h"
#include "platform/defaults/UserDefaults.h"

#include <QTest>

using namespace halvern;
using halvern::test::await;

namespace {
// Runs the tool to its end and returns the message of the AgentToolError. A call that succeeds
// gives "no failure", so a missing refusal shows up as a readable mismatch.
QString failureOf(AgentTool &tool, const nlohmann::json &arguments)
{
    try {
        await(tool.run(arguments, {}, {}));
    } catch (const AgentToolError &e) {
        return e.message;
    }
    return QStringLiteral("no failure");
}
} // namespace

class MCPAdminToolsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::MemoryKeychain> keychain;
    // Created after the keychain and destroyed before it, so the keychain is in place for the
    // manager's whole life.
    std::unique_ptr<MCPManager> manager;

private slots:
    void init()
    {
        keychain = std::make_unique<test::MemoryKeychain>();
        manager = std::make_unique<MCPManager>();
        UserDefaults::standard().remove(mcpstore::serversKey);
    }
    void cleanup()
    {
        // Servers that a test connected are stopped while the manager still exists.
        manager->stopAll(0.5);
        manager.reset();
        keychain.reset();
    }

    void definitions()
    {
        // Definitions and summaries need no manager, so the tools are built without one here.
        MCPAddTool add;
        MCPRemoveTool remove;
        QCOMPARE(add.definition().name, QStringLiteral("mcp_add"));
        QCOMPARE(remove.definition().name, QStringLiteral("mcp_remove"));
        QVERIFY(add.alwaysAsks() && remove.alwaysAsks());
        QCOMPARE(add.ruleKey({}), neverRuleKey());
        QCOMPARE(remove.ruleKey({}), neverRuleKey());
        QCOMPARE(add.accessClass(), AgentToolAccess::execute);
        const nlohmann::json schema = nlohmann::json::parse(add.definition().parametersJSON.toStdString());
        QCOMPARE(schema["required"], nlohmann::json({ "name", "transport" }));
        // rfind() with position 0 can match only at the start, so this is a "starts with" check.
        QCOMPARE(schema["properties"]["url"]["description"].get<std::string>().rfind("http: the server URL, e.g. https://", 0), size_t(0));
        // Compares the raw text, because nlohmann::json sorts object keys and the parsed schema
        // above can no longer show the order in which they were written.
        QVERIFY(add.definition().parametersJSON.startsWith("{\"type\":\"object\",\"properties\":{\"name\":{\"type\":\"string\",\"description\""));
        QCOMPARE(remove.definition().parametersJSON,
                 QStringLiteral("{\"type\":\"object\",\"properties\":{\"name\":{\"type\":\"string\",\"description\":\"The server's display name\"}},\"required\":[\"name\"]}"));
    }

    // The user approves the names of the secrets that will be stored, never their values.
    void summaries()
    {
        MCPAddTool add;
        // No transport is given, so the command stands for the server. The variable names come out
        // sorted, A before B_TOKEN, although they were passed the other way round.
        const nlohmann::json stdio = { { "name", "fs" }, { "command", "npx" }, { "args", { "-y", "pkg" } },
                                       { "env", { { "B_TOKEN", "secret1" }, { "A", "x" } } } };
        QCOMPARE(add.summary(stdio), QStringLiteral("fs: npx -y pkg (env: A, B_TOKEN)"));
        // When a url is present, it is what gets shown, and the command is left out.
        const nlohmann::json http = { { "name", "docs" }, { "url", "https://d.example/mcp" }, { "command", "ignored" },
                                      { "headers", { { "Authorization", "Bearer secret2" } } } };
        QCOMPARE(add.summary(http), QStringLiteral("docs: https://d.example/mcp (headers: Authorization)"));
        QCOMPARE(MCPRemoveTool().summary({ { "name", "fs" } }), QStringLiteral("fs"));
        // A name that is not text gives no summary at all instead of an exception.
        QCOMPARE(MCPRemoveTool().summary({ { "name", 3 } }), std::nullopt);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("message");
        // The first two rows contain only a name, so the name has to be checked before the
        // command. The built-in name is matched without regard to case, and the message shows its
        // proper spelling.
        QTest::newRow("blank name") << "{\"name\":\"  \"}" << "name is required.";
        QTest::newRow("built-in name") << "{\"name\":\"dazirodav\"}" << "\"DazirodAv\" is the built-in server; choose another name.";
        QTest::newRow("capital transport") << "{\"name\":\"a\",\"transport\":\"HTTP\"}" << "transport must be \"stdio\" or \"http\".";
        // Without a transport, the url makes this an http server, so the ftp scheme is what is
        // refused. The next row has a valid scheme but an empty host.
        QTest::newRow("url implies http") << "{\"name\":\"a\",\"url\":\"ftp://x.example/\"}" << "url must be an http(s) URL for http servers.";
        QTest::newRow("no host") << "{\"name\":\"a\",\"transport\":\"http\",\"url\":\"https:///mcp\"}" << "url must be an http(s) URL for http servers.";
        QTest::newRow("no command") << "{\"name\":\"a\",\"transport\":\"stdio\",\"command\":\" \"}" << "command is required for stdio servers.";
    }
    void refusals()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, message);
        MCPAddTool add(manager.get());
        QCOMPARE(failureOf(add, nlohmann::json::parse(arguments.toStdString())), message);
        // A refused call must leave no entry behind, so all checks come before saving.
        QVERIFY(mcpstore::loadServerConfigs().isEmpty());
    }

    void addUpdateAndRemove()
    {
        REQUIRE_PEERS();
        MCPAddTool add(manager.get());
        // The fixture server offers 300 tools in this mode, far more than the reply lists.
        const nlohmann::json first = { { "name", "Many" }, { "transport", "stdio" }, { "command", test::nodePath().toStdString() },
                                       { "args", { test::fixtureServer().toStdString(), "many" } }, { "env", { { "MODE", "x" } } } };
        const QString added = await(add.run(first, {}, {}));
        // Only the first 30 names, t0_0 to t0_29, are written out, while the count still says 300.
        QStringList thirty;
        for (int i = 0; i < 30; ++i)
            thirty.append(QStringLiteral("t0_%1").arg(i));
        QCOMPARE(added, "Added MCP server \"Many\" (" + test::nodePath() + " " + test::fixtureServer()
                     + " many). Connected: 300 tool(s): " + thirty.join(", ")
                     + ". Its tools become available from the next message; tell the user they can send the next message to use them.");
        QList<MCPServerConfig> stored = mcpstore::loadServerConfigs();
        QCOMPARE(stored.size(), 1);
        const QString id = stored[0].idText();
        // The value is found in the keychain under the server's id, not its name, which is why it
        // survives a rename but has to be cleared explicitly.
        QCOMPARE(mcpstore::keychainDictionary(mcpstore::environmentItem(id)), (QHash<QString, QString>{ { "MODE", "x" } }));

        // The same name in another case updates in place, keeps id and switch, drops the env.
        stored[0].isEnabled = false;
        mcpstore::saveServerConfigs(stored);
        // Leaves out transport, args and env: the command implies stdio, and the missing env
        // clears the stored one. The entry was switched off above, yet the tool still tries to
        // connect.
        const nlohmann::json second = { { "name", "many" }, { "command", "no-such-mcp-command" } };
        const QString updated = await(add.run(second, {}, {}));
        // A failed connection is not a tool failure. run() returns normally and the new settings
        // stay saved.
        QCOMPARE(updated, "Updated MCP server \"many\" (no-such-mcp-command), but connecting failed: "
                     + MCPError::commandNotFound("no-such-mcp-command").localizedDescription()
                     + ". It is saved in Settings \u2192 MCP; the user can fix it there, or you can call mcp_add again with corrected settings.");
        stored = mcpstore::loadServerConfigs();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].idText(), id);
        QCOMPARE(stored[0].name, QStringLiteral("many"));
        QVERIFY(!stored[0].isEnabled);
        QVERIFY(mcpstore::keychainDictionary(mcpstore::environmentItem(id)).isEmpty());

        MCPRemoveTool remove(manager.get());
        QCOMPARE(failureOf(remove, { { "name", "other" } }), QStringLiteral("No MCP server named \"other\". Known: many."));
        // The name is trimmed and compared without case, and the reply uses the stored spelling.
        QCOMPARE(await(remove.run({ { "name", " MANY " } }, {}, {})),
                 QStringLiteral("Removed MCP server \"many\". Its tools are gone from the next message on."));
        QVERIFY(mcpstore::loadServerConfigs().isEmpty());
        // An id that is no longer in the list reads as stopped.
        QCOMPARE(manager->status(id), MCPManager::Status::stopped());
        QCOMPARE(failureOf(remove, { { "name", "many" } }), QStringLiteral("No MCP server named \"many\". Known: (none)."));
    }
};

HALVERN_TEST(MCPAdminToolsTest)
#include "MCPAdminToolsTest.moc"
