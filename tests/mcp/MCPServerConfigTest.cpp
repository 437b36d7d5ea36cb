/*
 * Checks how the list of server configurations is split between a JSON document in UserDefaults
 * and keychain items for arguments, environment and headers, which are named after the server's
 * id. Some tests write the raw document and look at what loading makes of it; others save, reload
 * and compare both stores. Loading is not a pure read: it can move arguments into the keychain and
 * rewrite the document. Both stores are shared by the whole process, so init renews them before
 * each test. No server is started.
 */
#include "TestRegistry.h"

#include "MCPTestSupport.h"
#include "mcp/manager/MCPManager.h"
#include "platform/defaults/UserDefaults.h"

// Lets a configuration be a column of the test table in summaries_data. The macro has to stand
// outside any namespace and before that use.
Q_DECLARE_METATYPE(halvern::MCPServerConfig)

using namespace halvern;
using namespace halvern::mcpstore;

namespace {
const QString idA = QStringLiteral("11111111-2222-3333-4444-555555555555");
const QString idB = QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

// Goes around saveServerConfigs, so a test can store documents in shapes that a save would not
// write.
void storeDocument(const nlohmann::json &document)
{
    UserDefaults::standard().setData(serversKey, QByteArray::fromStdString(document.dump()));
}

nlohmann::json storedDocument()
{
    // With exceptions off, a missing or malformed document parses to a discarded value instead of
    // throwing, and is_array() is then false.
    const QByteArray data = UserDefaults::standard().data(serversKey).value_or(QByteArray());
    return nlohmann::json::parse(data.toStdString(), nullptr, false);
}
} // namespace

class MCPServerConfigTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::MemoryKeychain> keychain;

private slots:
    void init()
    {
        keychain = std::make_unique<test::MemoryKeychain>();
        UserDefaults::standard().remove(serversKey);
    }
    void cleanup() { keychain.reset(); }

    void freshInstallationHasOnlyTheBuiltInEntry()
    {
        QVERIFY(loadServerConfigs().isEmpty());
        const QList<MCPManager::Entry> entries = MCPManager::entries();
        // The preset is listed although nothing is stored, and it has no configuration. It takes
        // index 0, so stored servers begin at index 1.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].id, QStringLiteral("dazirodav"));
        QCOMPARE(entries[0].name, QStringLiteral("DazirodAv"));
        QVERIFY(entries[0].isPreset);
        QVERIFY(!entries[0].config);
    }

    void readsDefaultsAndKeychainArguments()
    {
        // The keychain item holds the arguments as the text of a JSON array. The empty inline
        // array in the document does not override it.
        KeychainStore::save(QStringLiteral("[\"-y\",\"pkg\"]"), argumentsItem(idA));
        storeDocument(nlohmann::json::array({ { { "id", idA.toLower().toStdString() }, { "name", "A" }, { "arguments", nlohmann::json::array() } } }));
        // The raw bytes are kept, not the parsed JSON, so even a rewrite with the same content but
        // another key order would show.
        const QByteArray before = UserDefaults::standard().data(serversKey).value();
        const QList<MCPServerConfig> configs = loadServerConfigs();
        QCOMPARE(configs.size(), 1);
        QCOMPARE(configs[0].idText(), idA);
        // Fields absent from the stored object take their defaults: stdio transport, enabled, and
        // an empty command.
        QCOMPARE(configs[0].transport, MCPServerConfig::Transport::stdio);
        QVERIFY(configs[0].isEnabled);
        QCOMPARE(configs[0].command, QString());
        QCOMPARE(configs[0].arguments, QStringList({ "-y", "pkg" }));
        // No inline arguments: nothing is rewritten.
        QCOMPARE(UserDefaults::standard().data(serversKey).value(), before);
        QCOMPARE(MCPManager::entries().at(1).id, idA);
    }

    void inlineArgumentsMoveToTheKeychain()
    {
        storeDocument(nlohmann::json::array({ { { "id", idA.toStdString() }, { "name", "A" }, { "transport", "stdio" },
                                                { "command", "npx" }, { "arguments", { "-y", "pkg" } }, { "isEnabled", false } } }));
        // This load does the move. The returned configuration still has its arguments, while the
        // stored copy changes as checked below.
        const QList<MCPServerConfig> configs = loadServerConfigs();
        QCOMPARE(configs.size(), 1);
        QCOMPARE(configs[0].arguments, QStringList({ "-y", "pkg" }));
        QVERIFY(!configs[0].isEnabled);
        QCOMPARE(KeychainStore::read(argumentsItem(idA)), QStringLiteral("[\"-y\",\"pkg\"]"));
        const nlohmann::json document = storedDocument();
        QVERIFY(document.is_array());
        // The key is dropped altogether rather than left as an empty array, and other fields such
        // as command survive the rewrite.
        QVERIFY(!document[0].contains("arguments"));
        QCOMPARE(QString::fromStdString(document[0]["command"].get<std::string>()), QStringLiteral("npx"));
    }

    void savingCleansUpTheKeychain()
    {
        MCPServerConfig a = test::stdioConfig("A", "npx", { "-y", "a" });
        MCPServerConfig b = test::httpConfig("B", "https://b.example/mcp");
        saveServerConfigs({ a, b });
        setKeychainDictionary({ { "KEY", "1" } }, environmentItem(a.idText()));
        setKeychainDictionary({ { "Authorization", "Bearer x" } }, headersItem(b.idText()));
        // An environment item for an HTTP server is unusual, but it must go too: the cleanup
        // covers all three kinds of item whatever the transport.
        setKeychainDictionary({ { "KEY", "2" } }, environmentItem(b.idText()));
        // The arguments of A come back from the keychain, so this comparison covers both stores.
        QCOMPARE(loadServerConfigs(), QList<MCPServerConfig>({ a, b }));

        // A drops its arguments; B leaves the list with all three of its items.
        a.arguments.clear();
        // A stays in the list, so only its emptied arguments item is deleted and its environment
        // is left alone.
        saveServerConfigs({ a });
        QVERIFY(KeychainStore::read(argumentsItem(a.idText())).isEmpty());
        QCOMPARE(keychainDictionary(environmentItem(a.idText())), (QHash<QString, QString>{ { "KEY", "1" } }));
        QVERIFY(keychainDictionary(headersItem(b.idText())).isEmpty());
        QVERIFY(keychainDictionary(environmentItem(b.idText())).isEmpty());
        QCOMPARE(storedServerIDs(), QStringList({ a.idText() }));
    }

    // A keychain that refuses deletions: clearing arguments or an environment keeps them and the
    // list as they were, and a server leaving the list stays listed with every item it had, each
    // time with the keychain's error. Once the keychain deletes again, the same saves go through.
    void refusedDeletionsKeepListAndKeychainInStep()
    {
        const MCPServerConfig a = test::stdioConfig("A", "npx", { "-y", "a" });
        const MCPServerConfig b = test::stdioConfig("B", "uvx", { "--token", "secret" });
        const QHash<QString, QString> environment{ { "KEY", "2" } };
        const QHash<QString, QString> headers{ { "Authorization", "Bearer x" } };
        // The save functions return an optional error, so an empty result means success.
        QVERIFY(!saveServerConfigs({ a, b }));
        QVERIFY(!setKeychainDictionary(environment, environmentItem(b.idText())));
        QVERIFY(!setKeychainDictionary(headers, headersItem(b.idText())));
        // Set only after the items exist. From here on deletions fail with this status until it is
        // reset.
        keychain->refusing->deleteStatus = SecretStatus::interactionNotAllowed;

        MCPServerConfig cleared = a;
        cleared.arguments.clear();
        const std::optional<KeychainError> clearing = saveServerConfigs({ cleared, b });
        QVERIFY(clearing);
        QCOMPARE(clearing->status(), SecretStatus::interactionNotAllowed);
        // Loading takes the arguments from the keychain, so finding the original A shows that
        // neither the list nor its arguments item changed.
        QCOMPARE(loadServerConfigs(), QList<MCPServerConfig>({ a, b }));
        // An empty dictionary means deleting the item, so this call is refused as well and the old
        // value stays.
        QVERIFY(setKeychainDictionary({}, environmentItem(b.idText())));
        QCOMPARE(keychainDictionary(environmentItem(b.idText())), environment);

        // Only the last of the leaving server's items is refused: the ones deleted before it
        // come back, so the server that stays listed is whole.
        keychain->refusing->refusedItem = headersItem(b.idText());
        const std::optional<KeychainError> deleting = saveServerConfigs({ a });
        QVERIFY(deleting);
        QCOMPARE(deleting->status(), SecretStatus::interactionNotAllowed);
        // This comparison covers B's arguments item too; the environment and the headers are not
        // part of the configuration and are compared separately.
        QCOMPARE(loadServerConfigs(), QList<MCPServerConfig>({ a, b }));
        QCOMPARE(keychainDictionary(environmentItem(b.idText())), environment);
        QCOMPARE(keychainDictionary(headersItem(b.idText())), headers);

        // With no status set nothing is refused, even though refusedItem still names an item.
        keychain->refusing->deleteStatus.reset();
        // One save now does both jobs that failed before: it empties A's arguments and removes B.
        QVERIFY(!saveServerConfigs({ cleared }));
        QCOMPARE(loadServerConfigs(), QList<MCPServerConfig>({ cleared }));
        // The items are looked up in the memory backend itself, below the wrapper that can refuse
        // deletions.
        for (const QString &item : { argumentsItem(a.idText()), argumentsItem(b.idText()), environmentItem(b.idText()),
                                     headersItem(b.idText()) })
            QVERIFY2(!keychain->backend->item(item, false), qPrintable(item));
    }

    // One entry this version cannot read must neither hide the others nor be lost by a save.
    void anUnreadableEntryIsKeptAside()
    {
        const nlohmann::json odd = { { "id", idB.toStdString() }, { "name", "Future" }, { "transport", "websocket" } };
        storeDocument(nlohmann::json::array({ { { "id", idA.toStdString() }, { "name", "A" } }, odd }));
        // The save below passes a list without this id. If the store took that for a removed
        // server, it would delete this item.
        KeychainStore::save(QStringLiteral("{\"T\":\"v\"}"), environmentItem(idB));
        QList<MCPServerConfig> configs = loadServerConfigs();
        QCOMPARE(configs.size(), 1);
        QCOMPARE(configs[0].name, QStringLiteral("A"));

        configs[0].name = QStringLiteral("A2");
        saveServerConfigs(configs);
        const nlohmann::json document = storedDocument();
        QCOMPARE(document.size(), size_t(2));
        // The entry is written back with every field equal, including the transport that could not
        // be read.
        QVERIFY(document[1] == odd);
        QCOMPARE(keychainDictionary(environmentItem(idB)), (QHash<QString, QString>{ { "T", "v" } }));
    }

    void unreadableDocumentsReadAsEmpty_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not json") << QByteArray("{{");
        QTest::newRow("object") << QByteArray("{\"id\":\"x\"}");
        // The id and the name are required, unlike the fields that have defaults.
        QTest::newRow("no name") << QByteArray("[{\"id\":\"11111111-2222-3333-4444-555555555555\"}]");
        QTest::newRow("bad uuid") << QByteArray("[{\"id\":\"nope\",\"name\":\"A\"}]");
        // A wrong type is not treated like a missing field: the entry is dropped instead of
        // falling back to enabled.
        QTest::newRow("enabled as text") << QByteArray("[{\"id\":\"11111111-2222-3333-4444-555555555555\",\"name\":\"A\",\"isEnabled\":\"yes\"}]");
    }
    void unreadableDocumentsReadAsEmpty()
    {
        QFETCH(QByteArray, data);
        // Stored as raw bytes, because text such as "{{" cannot be built as a JSON value.
        UserDefaults::standard().setData(serversKey, data);
        QVERIFY(loadServerConfigs().isEmpty());
    }

    void keychainDictionaries()
    {
        const QString key = QStringLiteral("mcp.env.X");
        // One value that is not a string makes the whole dictionary read as empty.
        KeychainStore::save(QStringLiteral("{\"A\":1}"), key);
        QVERIFY(keychainDictionary(key).isEmpty());
        // Valid JSON that is not an object reads as empty as well.
        KeychainStore::save(QStringLiteral("[]"), key);
        QVERIFY(keychainDictionary(key).isEmpty());
        setKeychainDictionary({ { "A", "b" } }, key);
        QCOMPARE(keychainDictionary(key), (QHash<QString, QString>{ { "A", "b" } }));
        // Saving an empty dictionary removes the item; an item holding "{}" would make the read
        // below non-empty.
        setKeychainDictionary({}, key);
        QVERIFY(KeychainStore::read(key).isEmpty());
    }

    void summaries_data()
    {
        QTest::addColumn<MCPServerConfig>("config");
        QTest::addColumn<QString>("summary");
        MCPServerConfig http = test::httpConfig("H", " https://x.example/mcp ");
        // The command is filled in to show that the transport decides which field the summary
        // uses.
        http.command = QStringLiteral("ignored");
        QTest::newRow("http keeps its url untrimmed") << http << QStringLiteral(" https://x.example/mcp ");
        QTest::newRow("stdio") << test::stdioConfig("S", "npx", { "-y", "pkg" }) << QStringLiteral("npx -y pkg");
        // Without arguments the command stands alone, with no trailing space.
        QTest::newRow("no arguments") << test::stdioConfig("S", "node") << QStringLiteral("node");
    }
    void summaries()
    {
        QFETCH(MCPServerConfig, config);
        QFETCH(QString, summary);
        QCOMPARE(config.summary(), summary);
    }
};

HALVERN_TEST(MCPServerConfigTest)
#include "MCPServerConfigTest.moc"
