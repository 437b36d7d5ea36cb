/*
 * Checks the rules that need no running server: how function names and titles are made from server
 * and tool names, how result items become text, and how a command's timeout, environment and
 * executable are chosen. Names are the main part. functionName() makes one name of at most 64
 * characters, and functionNames() gives a whole turn's tools distinct names by mixing each tool's
 * key into the hash where plain names collide. Most inputs come from data rows or literals; only
 * the executable lookup touches the disk.
 */
#include "TestRegistry.h"

#include "mcp/manager/MCPManager.h"
#include "mcp/tools/MCPAgentTool.h"

#include <QTest>

using namespace halvern;

class MCPNamingTest : public QObject {
    Q_OBJECT
private slots:
    // Generated names carry this suffix, so any change to the hash changes those names too.
    void hashSuffix()
    {
        QCOMPARE(MCPAgentTool::hashSuffix(QString()), QStringLiteral("1c9dc5"));
        QCOMPARE(MCPAgentTool::hashSuffix(QStringLiteral("abc")), QStringLiteral("47e90b"));
    }

    void functionName_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("expected");
        const QString h = QStringLiteral("_");
        // No character of the server name is usable, so the word "server" stands in, and the hash
        // keeps such servers apart.
        QTest::newRow("non-ascii server") << QStringLiteral("文件") << "search" << "mcp__server__search_189d37";
        // A replaced space alone adds no hash, as enough of the name is left.
        QTest::newRow("spaces only replaced") << "My Server" << "search" << "mcp__My_Server__search";
        QTest::newRow("dot in tool") << "srv" << "a.b" << "mcp__srv__a_b";
        // A name of underscores only counts as empty and becomes "tool". The hashed text separates
        // its parts with a zero character, so that "ab" + "c" and "a" + "bc" don't give the same
        // input.
        QTest::newRow("underscores only") << "srv" << "___"
                                          << "mcp__srv__tool_" + MCPAgentTool::hashSuffix(QStringLiteral("srv") + QChar(0) + "___" + QChar(0));
        // The pair makes one underscore, not two.
        QTest::newRow("crlf is one character") << "a\r\nb" << "t" << "mcp__a_b__t";
        // Exactly at the limit: 5 for "mcp__", 30, 2 for "__" and 27 make 64, so nothing is cut
        // and no hash is added.
        QTest::newRow("57 characters fit") << QString(30, 's') << QString(27, 't') << "mcp__" + QString(30, 's') + "__" + QString(27, 't');
    }
    void functionName()
    {
        QFETCH(QString, server);
        QFETCH(QString, tool);
        QFETCH(QString, expected);
        QCOMPARE(MCPAgentTool::functionName(server, tool), expected);
    }

    void longNamesAreCut()
    {
        // Both parts are cut to 25 to make room for the hash: 5 + 25 + 2 + 25 + 1 + 6 = 64.
        const QString name = MCPAgentTool::functionName(QString(40, 's'), QString(40, 't'));
        QCOMPARE(name.size(), 64);
        QVERIFY(name.startsWith("mcp__" + QString(25, 's') + "__" + QString(25, 't') + "_"));
        // One character too many (30 + 28 = 58, with room for 57) already brings in the
        // seven-character suffix, so both parts shrink to 25 rather than losing one.
        const QString over = MCPAgentTool::functionName(QString(30, 's'), QString(28, 't'));
        QCOMPARE(over.size(), 64);
        QVERIFY(over.startsWith("mcp__" + QString(25, 's') + "__" + QString(25, 't') + "_"));
        // A short server leaves the tool the rest of the room.
        const QString shortServer = MCPAgentTool::functionName("ab", QString(80, 't'));
        // The parts share 50 characters beside the suffix; "ab" uses 2, so the tool gets 48.
        QVERIFY(shortServer.startsWith("mcp__ab__" + QString(48, 't') + "_"));
        QCOMPARE(shortServer.size(), 64);
    }

    void namesOfATurnAreUnique()
    {
        // Two non-ASCII servers with different names differ by their hashes; the same name and
        // the same tool twice get key-based suffixes; a.b and a_b collide and are both renamed.
        const QList<MCPToolNameRequest> requests{
            { "A/search", "文件", "search" },  { "B/search", "資料", "search" }, { "C/x", "dup", "x" },
            { "D/x", "dup", "x" },            { "E/a.b", "srv", "a.b" },      { "E/a_b", "srv", "a_b" },
        };
        const QStringList names = MCPAgentTool::functionNames(requests);
        QCOMPARE(names.size(), requests.size());
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
        // Both names fall back to mcp__server__search and differ by the hash of the original
        // server name.
        QVERIFY(names[0] != names[1]);
        // The third argument is the request's key. It goes into the hash, so equal server and tool
        // names still end up apart.
        QCOMPARE(names[2], MCPAgentTool::functionName("dup", "x", QStringLiteral("C/x")));
        QCOMPARE(names[3], MCPAgentTool::functionName("dup", "x", QStringLiteral("D/x")));
        // "a.b" alone would give mcp__srv__a_b, the same as "a_b". Neither keeps the plain name,
        // so the result doesn't depend on which comes first.
        QCOMPARE(names[4], MCPAgentTool::functionName("srv", "a.b", QStringLiteral("E/a.b")));
        for (const QString &name : names) {
            QVERIFY(name.size() <= 64);
            QVERIFY(QRegularExpression("^[A-Za-z0-9_-]+$").match(name).hasMatch());
        }
        // Stable from turn to turn.
        QCOMPARE(MCPAgentTool::functionNames(requests), names);
    }

    void aNameTakenByAnotherTripleIsMadeAgain()
    {
        // The first tool's own name happens to equal what the third one's disambiguation gives.
        const QString third = MCPAgentTool::functionName("s", "t", QStringLiteral("k2"));
        // Dropping "mcp__s__" leaves "t_" and the hash; used as a tool name on server "s", it
        // builds the name in `third` again.
        const QString lookalike = third.mid(QStringLiteral("mcp__s__").size());
        const QList<MCPToolNameRequest> requests{ { "k0", "s", lookalike }, { "k1", "s", "t" }, { "k2", "s", "t" } };
        const QStringList names = MCPAgentTool::functionNames(requests);
        QCOMPARE(names[0], third);
        QCOMPARE(names[1], MCPAgentTool::functionName("s", "t", QStringLiteral("k1")));
        // k1 and k2 collide on mcp__s__t and turn to their keys, but the name for k2 is already
        // held by k0. The key is then extended to "k2#2" and hashed again.
        QCOMPARE(names[2], MCPAgentTool::functionName("s", "t", QStringLiteral("k2#2")));
    }

    void displayTitles()
    {
        QCOMPARE(MCPAgentTool::displayTitle("shell"), std::nullopt);
        QCOMPARE(MCPAgentTool::displayTitle("mcp__srv__tool"), QStringLiteral("srv \u00B7 tool"));
        // Splits at the first "__" after the prefix; later ones belong to the tool's name.
        QCOMPARE(MCPAgentTool::displayTitle("mcp__srv__a__b"), QStringLiteral("srv \u00B7 a__b"));
        QCOMPARE(MCPAgentTool::displayTitle("mcp__srv"), std::nullopt);
        // A registered title wins over splitting the name, which would give "server" and
        // "search_189d37" instead of the original server name.
        MCPAgentTool::registerTitle("mcp__server__search_189d37", QStringLiteral("文件 \u00B7 search"));
        QCOMPARE(MCPAgentTool::displayTitle("mcp__server__search_189d37"), QStringLiteral("文件 \u00B7 search"));
    }

    void definitionAndSummary()
    {
        const MCPAgentTool tool("ID", "Files", MCPToolInfo{ "read", "Reads a file", "{\"type\":\"object\"}" }, "mcp__Files__read");
        QCOMPARE(tool.definition().name, QStringLiteral("mcp__Files__read"));
        QCOMPARE(tool.definition().description, QStringLiteral("[MCP server Files] Reads a file"));
        QCOMPARE(tool.definition().parametersJSON, QStringLiteral("{\"type\":\"object\"}"));
        QCOMPARE(tool.accessClass(), AgentToolAccess::execute);
        QCOMPARE(tool.ruleKey({}), QString());
        QVERIFY(!tool.alwaysAsks());
        const nlohmann::json arguments = { { "z", 1 }, { "path", "/tmp/a" } };
        // Arguments are shown as compact JSON with sorted keys, so "path" comes before "z"
        // although it was given second, and slashes are escaped.
        QCOMPARE(tool.summary(arguments), QStringLiteral("Files \u00B7 read {\"path\":\"\\/tmp\\/a\",\"z\":1}"));
        // Arguments that are not an object leave just the tool's name.
        QCOMPARE(tool.summary(nlohmann::json::array()), QStringLiteral("read"));
        // NaN has no JSON form, so the summary falls back to the tool's name as well.
        QCOMPARE(tool.summary({ { "n", std::nan("") } }), QStringLiteral("read"));
        const MCPAgentTool bare("ID", "Files", MCPToolInfo{ "read", "", "{}" }, "mcp__Files__read");
        QCOMPARE(bare.definition().description, QStringLiteral("[MCP server Files] "));
    }

    void contentItems_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << "{\"type\":\"text\",\"text\":\"hi\"}" << "hi";
        // A field of the wrong type gives empty text instead of an exception.
        QTest::newRow("text not a string") << "{\"type\":\"text\",\"text\":3}" << "";
        QTest::newRow("image") << "{\"type\":\"image\",\"mimeType\":\"image/png\",\"data\":\"x\"}" << "[image: image/png]";
        QTest::newRow("image without type") << "{\"type\":\"image\"}" << "[image: image]";
        // Embedded text is preferred; the uri is shown only when there is none.
        QTest::newRow("resource text") << "{\"type\":\"resource\",\"resource\":{\"uri\":\"u\",\"text\":\"t\"}}" << "t";
        QTest::newRow("resource uri") << "{\"type\":\"resource\",\"resource\":{\"uri\":\"file:///a\"}}" << "[resource: file:///a]";
        QTest::newRow("resource missing") << "{\"type\":\"resource\"}" << "[resource: ]";
        QTest::newRow("unknown") << "{\"type\":\"audio\"}" << "";
        QTest::newRow("case matters") << "{\"type\":\"Text\",\"text\":\"x\"}" << "";
        QTest::newRow("no type") << "{\"text\":\"x\"}" << "";
    }
    void contentItems()
    {
        QFETCH(QString, item);
        QFETCH(QString, text);
        QCOMPARE(MCPManager::contentItemText(nlohmann::json::parse(item.toStdString())), text);
    }

    void launchRules_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<double>("timeout");
        // npx and "npm exec" may have to download a package before the server can answer, so they
        // get 120 seconds instead of 30.
        QTest::newRow("npx") << "npx" << QStringList() << 120.0;
        QTest::newRow("NPX path") << "/opt/bin/NPX" << QStringList() << 120.0;
        QTest::newRow("npm exec") << "npm" << QStringList{ "exec", "x" } << 120.0;
        QTest::newRow("npm other") << "npm" << QStringList{ "run" } << 30.0;
        // The program's file name is compared without regard to case, but the npm subcommand must
        // match exactly.
        QTest::newRow("npm EXEC") << "npm" << QStringList{ "EXEC" } << 30.0;
        QTest::newRow("node") << "node" << QStringList() << 30.0;
    }
    void launchRules()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, arguments);
        QFETCH(double, timeout);
        QCOMPARE(MCPManager::initializeTimeout(command, arguments), timeout);
    }

    void environmentFilter()
    {
        const QHash<QString, QString> inherited{ { "HOME", "/h" },      { "GITHUB_TOKEN", "t" }, { "my_api_key", "k" },
                                                 { "DB_PASSWORD", "p" }, { "LANG", "C" },        { "PATH", "/old" } };
        // Inherited variables whose names look like credentials are dropped, in upper or lower
        // case (GITHUB_TOKEN, my_api_key, DB_PASSWORD). The search path replaces the inherited
        // PATH, and the server's own variables are added.
        const QHash<QString, QString> env = MCPManager::serverEnvironment(inherited, "/login/bin", { { "EXTRA", "1" } });
        QCOMPARE(env, (QHash<QString, QString>{ { "HOME", "/h" }, { "LANG", "C" }, { "PATH", "/login/bin" }, { "EXTRA", "1" } }));
        // The server's own variables come last, so a PATH set there beats the search path.
        QCOMPARE(MCPManager::serverEnvironment({}, "/login", { { "PATH", "/own" } }).value("PATH"), QStringLiteral("/own"));
    }

    void executableLookup()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("a");
        QDir(dir.path()).mkpath("b");
        QFile plain(dir.filePath("a/tool"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QFile exe(dir.filePath("b/tool"));
        QVERIFY(exe.open(QIODevice::WriteOnly));
        exe.close();
        exe.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        // Has empty parts at the start, in the middle and at the end; they must not stop the
        // search.
        const QString path = "::" + dir.filePath("a") + "::" + dir.filePath("b") + ":";
        // a/tool comes first but is not executable, so the search goes on to b/tool.
        QCOMPARE(MCPManager::resolveExecutable("tool", path), dir.filePath("b/tool"));
        QCOMPARE(MCPManager::resolveExecutable("missing", path), std::nullopt);
        QCOMPARE(MCPManager::resolveExecutable(dir.filePath("b/tool"), QString()), dir.filePath("b/tool"));
        // A command given as a path is checked only there; the executable b/tool on the search
        // path is not used instead.
        QCOMPARE(MCPManager::resolveExecutable(dir.filePath("a/tool"), path), std::nullopt);
        QDir(QDir::homePath()).mkpath("bin");
        // QFile::copy also copies the permissions, so the copy is executable. It fails if the
        // target exists, so the home folder must not hold bin/mine beforehand.
        QVERIFY(QFile::copy(dir.filePath("b/tool"), QDir::home().filePath("bin/mine")));
        QCOMPARE(MCPManager::resolveExecutable("~/bin/mine", QString()), QDir::home().filePath("bin/mine"));
    }
};

HALVERN_TEST(MCPNamingTest)
#include "MCPNamingTest.moc"
