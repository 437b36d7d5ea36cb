/*
 * Exercises the form that adds or edits an MCP server, from the texts typed in to what ends up
 * stored. Saving splits a server in two: the list goes to the preferences, while arguments,
 * environment and headers go to the keychain. The tests fill an editor through its setters, call
 * save() and then read both places back through the mcpstore functions. A sandbox made anew for
 * each test supplies a keychain that can be told to refuse writes or deletions. The refusal tests
 * pin down the order of the two halves: when the keychain fails, the stored list must still hold
 * its old bytes.
 */
#include "TestRegistry.h"

#include "ToolPanesTestSupport.h"
#include "settings/mcp/MCPServerEditorModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// The parent owns the editor. Tests pass a local QObject, so the editor is deleted when the test
// returns, even if a failed check leaves it early. The tests here run without a manager.
MCPServerEditorModel *editorFor(const MCPServerConfig &config, QObject *parent, MCPManager *manager = nullptr)
{
    return new MCPServerEditorModel(config, manager, parent);
}

// Sets the id up front because the stored server keeps it: the added entry is later found to have
// the id of the editor's own config.
MCPServerConfig blank()
{
    MCPServerConfig config;
    config.id = QUuid::createUuid();
    return config;
}

} // namespace

class MCPServerEditorTest : public QObject {
    Q_OBJECT
    std::unique_ptr<MCPSandbox> box;

private slots:
    // A fresh sandbox for each test and each data row, so a refusal set on the keychain does not
    // carry over.
    void init() { box = std::make_unique<MCPSandbox>(); }
    // Destroys the sandbox before the next one exists. Assigning in init() alone would construct
    // the new one while the old one was still alive.
    void cleanup() { box.reset(); }

    // A new server appends to the list with its arguments, environment and headers in the
    // keychain; its secrets never reach the preferences.
    void newServerIsAppended()
    {
        const MCPServerConfig first = stdioConfig("first", "npx");
        // The store's write functions report an error through their result, so a false result
        // means the write succeeded.
        QVERIFY(!mcpstore::saveServerConfigs({first}));
        QObject owner;
        MCPServerEditorModel *editor = editorFor(blank(), &owner);
        QVERIFY(editor->isNew());
        QVERIFY(!editor->canSave());
        // Surrounding spaces are cut on saving, which leaves "memory"; the command " npx " is
        // treated the same way.
        editor->setName("  memory  ");
        QVERIFY(!editor->canSave()); // no command yet
        // Each line is one argument. The empty line is dropped and outer spaces are cut, but inner
        // spaces stay, so these four lines give three arguments and "--flag value" remains a
        // single one.
        editor->setArguments("-y\n\n  server-name  \n--flag value");
        QVERIFY(!editor->canSave()); // arguments alone do not make a command
        editor->setCommand(" npx ");
        // Of these four lines two survive: TOKEN loses the spaces around "=", and EMPTY is kept
        // with an empty value. BAD has no "=" and "=x" has no name, so both are left out without
        // blocking the save.
        editor->setEnvironment("TOKEN = s3cret\nBAD\n=x\nEMPTY=");
        editor->setHeaders("X-Key: k1");
        QVERIFY(editor->canSave());
        QSignalSpy saved(editor, &MCPServerEditorModel::saved);
        QVERIFY(editor->save());
        QCOMPARE(saved.size(), 1);

        const QList<MCPServerConfig> stored = mcpstore::loadServerConfigs();
        QCOMPARE(stored.size(), 2);
        // The server already in the list comes back equal and in first place; the new one follows
        // it.
        QCOMPARE(stored[0], first);
        const MCPServerConfig added = stored[1];
        QCOMPARE(added.id, editor->config().id);
        QCOMPARE(added.name, QStringLiteral("memory"));
        QCOMPARE(added.command, QStringLiteral("npx"));
        QCOMPARE(added.arguments, (QStringList{"-y", "server-name", "--flag value"}));
        QVERIFY(added.isEnabled);
        QCOMPARE(mcpstore::keychainDictionary(mcpstore::environmentItem(added.idText())),
                 (QHash<QString, QString>{{"TOKEN", "s3cret"}, {"EMPTY", ""}}));
        QCOMPARE(mcpstore::keychainDictionary(mcpstore::headersItem(added.idText())),
                 (QHash<QString, QString>{{"X-Key", "k1"}}));
        // Searches the raw stored bytes, so a secret would be noticed in whatever field it had
        // slipped into. Arguments are looked for as well as the environment, since they too may
        // hold secrets.
        const QByteArray preferences = *UserDefaults::standard().data(mcpstore::serversKey);
        QVERIFY(!preferences.contains("s3cret") && !preferences.contains("server-name"));
    }

    // Reopening shows the stored texts: sorted lines, "=" without spaces, headers with ": ".
    void reopenShowsStoredTexts()
    {
        MCPServerConfig config = httpConfig("remote", "HTTPS://mcp.example.com/mcp");
        // An HTTP server has no use for a command or arguments, but they must still be loaded into
        // the form, or the next save would lose them.
        config.command = "kept-command";
        config.arguments = {"a b", "c"};
        QVERIFY(!mcpstore::saveServerConfigs({config}));
        // The value contains an "=" of its own and must come back whole: the line reads "A=x = y".
        // The entries are given as Z before A because the form has to sort them; a hash has no
        // order to rely on.
        QVERIFY(!mcpstore::setKeychainDictionary({{"Z", "1"}, {"A", "x = y"}}, mcpstore::environmentItem(config.idText())));
        QVERIFY(!mcpstore::setKeychainDictionary({{"b", "2"}, {"Authorization", "Bearer t"}},
                                                 mcpstore::headersItem(config.idText())));
        QObject owner;
        // Loaded from the store and not taken from the local config, so the arguments make the
        // trip through saving and loading first.
        MCPServerEditorModel *editor = editorFor(mcpstore::loadServerConfigs().first(), &owner);
        QVERIFY(!editor->isNew());
        QVERIFY(editor->isHttp());
        QCOMPARE(editor->name(), QStringLiteral("remote"));
        QCOMPARE(editor->url(), QStringLiteral("HTTPS://mcp.example.com/mcp"));
        QCOMPARE(editor->command(), QStringLiteral("kept-command"));
        QCOMPARE(editor->arguments(), QStringLiteral("a b\nc"));
        QCOMPARE(editor->environment(), QStringLiteral("A=x = y\nZ=1"));
        QCOMPARE(editor->headers(), QStringLiteral("Authorization: Bearer t\nb: 2"));
        QVERIFY(editor->canSave()); // a capital scheme is accepted
    }

    // Editing keeps the id, the on state and the place in the list; the texts of the hidden
    // transport's rows are saved too; a cleared environment deletes its keychain item.
    void editKeepsPlaceStateAndHiddenFields()
    {
        const MCPServerConfig a = stdioConfig("a", "cmd-a");
        // Placed in the middle and switched off, so that a save which moved the server to the end
        // or turned it on would show up.
        const MCPServerConfig b = stdioConfig("b", "cmd-b", {"--x"}, false);
        const MCPServerConfig c = stdioConfig("c", "cmd-c");
        QVERIFY(!mcpstore::saveServerConfigs({a, b, c}));
        QVERIFY(!mcpstore::setKeychainDictionary({{"K", "v"}}, mcpstore::environmentItem(b.idText())));

        QObject owner;
        MCPServerEditorModel *editor = editorFor(b, &owner);
        QCOMPARE(editor->environment(), QStringLiteral("K=v"));
        editor->setIsHttp(true);
        // The spaces and the line break around the address are cut before it is stored.
        editor->setUrl("  https://b.example.com/mcp \n");
        QVERIFY(editor->save());
        QList<MCPServerConfig> stored = mcpstore::loadServerConfigs();
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored[1].id, b.id);
        QCOMPARE(stored[1].transport, MCPServerConfig::Transport::http);
        QCOMPARE(stored[1].url, QStringLiteral("https://b.example.com/mcp"));
        QVERIFY(!stored[1].isEnabled);
        // The command and arguments belong to the transport just left, yet they are saved
        // unchanged, so switching back loses nothing.
        QCOMPARE(stored[1].command, QStringLiteral("cmd-b"));
        QCOMPARE(stored[1].arguments, QStringList{"--x"});
        // The environment was not touched, so its keychain item must survive the change of
        // transport.
        QVERIFY(box->item(mcpstore::environmentItem(b.idText())));

        // Back to stdio: the kept texts show again; clearing the environment deletes its item.
        MCPServerEditorModel *again = editorFor(stored[1], &owner);
        QCOMPARE(again->command(), QStringLiteral("cmd-b"));
        QCOMPARE(again->environment(), QStringLiteral("K=v"));
        again->setIsHttp(false);
        again->setEnvironment("");
        QVERIFY(again->save());
        // An empty text removes the item altogether; no empty entry stays behind in the keychain.
        QVERIFY(!box->item(mcpstore::environmentItem(b.idText())));
        stored = mcpstore::loadServerConfigs();
        QCOMPARE(stored[1].transport, MCPServerConfig::Transport::stdio);
        // Both neighbours are compared whole, so neither of the two saves may have altered them.
        QCOMPARE(stored[0], a);
        QCOMPARE(stored[2], c);
    }

    // Cancel is closing without Save: nothing stored, nothing in the keychain.
    void closingWithoutSaveStoresNothing()
    {
        QObject owner;
        MCPServerEditorModel *editor = editorFor(blank(), &owner);
        editor->setName("x");
        editor->setCommand("y");
        editor->setEnvironment("A=1");
        // Deleting the editor before its owner is fine in Qt: a child removes itself from its
        // parent, so the owner does not delete it a second time.
        delete editor;
        QVERIFY(mcpstore::loadServerConfigs().isEmpty());
        // Counts the calls and not the items, so even an attempted write would be seen.
        QCOMPARE(box->keychain.backend->callCount("add"), 0);
    }

    // Save of an incomplete form stores nothing.
    void incompleteFormStoresNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isHttp");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("url");
        // Each row has one fault and is otherwise complete for its transport. The last one has an
        // accepted scheme but no host, so checking the scheme alone would let it through.
        QTest::newRow("blank name") << "   " << false << "npx" << "";
        QTest::newRow("empty command") << "n" << false << "" << "";
        QTest::newRow("ftp address") << "n" << true << "" << "ftp://x.org";
        QTest::newRow("host-less address") << "n" << true << "" << "https://";
    }
    void incompleteFormStoresNothing()
    {
        QFETCH(QString, name);
        QFETCH(bool, isHttp);
        QFETCH(QString, command);
        QFETCH(QString, url);
        QObject owner;
        MCPServerEditorModel *editor = editorFor(blank(), &owner);
        editor->setName(name);
        editor->setIsHttp(isHttp);
        editor->setCommand(command);
        editor->setUrl(url);
        // Gives save() something to put in the keychain, so a write made before the form is
        // checked would be counted below.
        editor->setEnvironment("A=1");
        QVERIFY(!editor->canSave());
        // save() has to refuse by itself, without relying on the caller to ask canSave() first.
        QVERIFY(!editor->save());
        QVERIFY(mcpstore::loadServerConfigs().isEmpty());
        QCOMPARE(box->keychain.backend->callCount("add"), 0);
    }

    // A keychain that refuses: the error shows, the texts stay, and the stored list is not
    // written (the server would otherwise start without its arguments or environment).
    void refusedKeychainWriteKeepsTheSheet_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("arguments");
        // Arguments and environment are separate keychain items, and a refusal of either one must
        // stop the save.
        QTest::newRow("environment refused") << "A=1" << "";
        QTest::newRow("arguments refused") << "" << "--secret";
    }
    void refusedKeychainWriteKeepsTheSheet()
    {
        QFETCH(QString, environment);
        QFETCH(QString, arguments);
        const MCPServerConfig stored = stdioConfig("old", "old-cmd");
        QVERIFY(!mcpstore::saveServerConfigs({stored}));
        // A copy of the raw bytes, compared after the failed save. It would differ as soon as the
        // list had been written with the new name.
        const QByteArray before = *UserDefaults::standard().data(mcpstore::serversKey);

        QObject owner;
        MCPServerEditorModel *editor = editorFor(stored, &owner);
        editor->setName("renamed");
        editor->setEnvironment(environment);
        editor->setArguments(arguments);
        // Set after the setup, so the stored server and the editor are made with a keychain that
        // still accepts writes.
        box->keychain.backend->addStatus = SecretStatus::interactionNotAllowed;
        QSignalSpy saved(editor, &MCPServerEditorModel::saved);
        // The keychain has to be written before the list. In the other order the list would
        // already say "renamed" when the refusal arrives.
        QVERIFY(!editor->save());
        QCOMPARE(saved.size(), 0);
        QCOMPARE(editor->errorMessage(), KeychainError(SecretStatus::interactionNotAllowed).localizedDescription());
        QCOMPARE(editor->name(), QStringLiteral("renamed"));
        QCOMPARE(editor->environment(), environment);
        QCOMPARE(editor->arguments(), arguments);
        QCOMPARE(*UserDefaults::standard().data(mcpstore::serversKey), before);

        // The keychain answers again: the same texts save.
        box->keychain.backend->addStatus.reset();
        // Clears only the message. The typed texts remain, so the save below succeeds without
        // filling in the form again.
        editor->dismissError();
        QVERIFY(editor->errorMessage().isEmpty());
        QVERIFY(editor->save());
        QCOMPARE(mcpstore::loadServerConfigs().first().name, QStringLiteral("renamed"));
    }

    // A keychain that refuses deletions: clearing the environment or the arguments shows the
    // error and keeps the sheet, the stored list and the keychain item as they were, so the next
    // launch starts the server as it is stored; once the keychain deletes again, it saves.
    void refusedKeychainDeletionKeepsTheSheet_data()
    {
        QTest::addColumn<bool>("clearArguments");
        QTest::newRow("environment cleared") << false;
        QTest::newRow("arguments cleared") << true;
    }
    void refusedKeychainDeletionKeepsTheSheet()
    {
        QFETCH(bool, clearArguments);
        // Has an argument, and an environment below, so both items exist and either can be the one
        // that is cleared.
        const MCPServerConfig stored = stdioConfig("old", "old-cmd", {"--secret"});
        QVERIFY(!mcpstore::saveServerConfigs({stored}));
        QVERIFY(!mcpstore::setKeychainDictionary({{"A", "1"}}, mcpstore::environmentItem(stored.idText())));
        const QByteArray before = *UserDefaults::standard().data(mcpstore::serversKey);
        const QString item = clearArguments ? mcpstore::argumentsItem(stored.idText())
                                            : mcpstore::environmentItem(stored.idText());
        // Kept for the comparison after the failed save. The check that it exists matters:
        // otherwise two missing items would compare equal and prove nothing.
        const std::optional<QString> secret = box->item(item);
        QVERIFY(secret);

        QObject owner;
        MCPServerEditorModel *editor = editorFor(stored, &owner);
        editor->setName("renamed");
        // Clears just one of the two texts; the other keeps its stored value in the form.
        if (clearArguments)
            editor->setArguments(QString());
        else
            editor->setEnvironment(QString());
        box->keychain.refusing->deleteStatus = SecretStatus::interactionNotAllowed;
        // Names the item whose text was cleared, so the refusal meets the deletion this row is
        // about.
        box->keychain.refusing->refusedItem = item;
        QSignalSpy saved(editor, &MCPServerEditorModel::saved);
        QVERIFY(!editor->save());
        QCOMPARE(saved.size(), 0);
        QCOMPARE(editor->errorMessage(), KeychainError(SecretStatus::interactionNotAllowed).localizedDescription());
        QCOMPARE(editor->name(), QStringLiteral("renamed"));
        // The new name must not be stored either: a list saved next to an item that could not be
        // deleted would be half of the edit.
        QCOMPARE(*UserDefaults::standard().data(mcpstore::serversKey), before);
        QCOMPARE(box->item(item), secret);

        // Resetting the status is enough to let the deletion through; refusedItem stays set.
        box->keychain.refusing->deleteStatus.reset();
        editor->dismissError();
        QVERIFY(editor->save());
        QCOMPARE(mcpstore::loadServerConfigs().first().name, QStringLiteral("renamed"));
        // Shows that the second save tried the deletion again and did not just store the new name.
        QVERIFY(!box->item(item));
    }
};

HALVERN_TEST(MCPServerEditorTest)
#include "MCPServerEditorTest.moc"
