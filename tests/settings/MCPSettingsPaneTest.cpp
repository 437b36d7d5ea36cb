/*
 * Drives the settings model for MCP servers as its pane would and checks the outcome in three
 * places: the row maps the model hands out, the stored configurations and keychain items, and the
 * manager's live connections. Each test runs in a new sandbox and calls pane(), which stores the
 * given servers and then builds a manager and a model on top. Storing takes effect within the
 * call, so it is checked at once; starting a server takes time, so its status is polled with the
 * QTRY macros. Teardown runs from the model down to the sandbox.
 */
#include "TestRegistry.h"

#include "Await.h"
#include "ToolPanesTestSupport.h"
#include "mcp/transport/MCPError.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/i18n/Localization.h"
#include "settings/mcp/MCPSettingsModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

// The three fields are layers, each using the one before it, and are declared in that order so
// that automatic destruction also runs from the model back to the sandbox.
class MCPSettingsPaneTest : public QObject {
    Q_OBJECT
    std::unique_ptr<MCPSandbox> box;
    // Null until pane() has run. The model gets this object as a raw pointer, so it has to outlive
    // the model.
    std::unique_ptr<MCPManager> manager;
    std::unique_ptr<MCPSettingsModel> model;

    // The pane over a manager of its own, with `servers` stored first.
    MCPSettingsModel &pane(const QList<MCPServerConfig> &servers = {}, MCPManager::Dependencies deps = {})
    {
        // saveServerConfigs returns something that tests true on failure, hence the missing "!".
        // The check aborts with qFatal because QVERIFY returns without a value and cannot be used
        // in a function that returns a reference.
        if (!servers.isEmpty() && mcpstore::saveServerConfigs(servers))
            qFatal("the servers could not be stored");
        // Built after the servers are stored, so that manager and model find them from the start.
        // Call pane() once per test: another call would replace the manager while the earlier
        // model still points to it.
        manager = std::make_unique<MCPManager>(std::move(deps));
        model = std::make_unique<MCPSettingsModel>(manager.get());
        return *model;
    }
    QString status(const MCPSettingsModel &model, const QString &id) const
    {
        // An id without a row gives an empty string, which differs from "stopped". deleteAsksFirst
        // relies on this to tell a deleted server from one that is merely not running.
        return model.row(id).value("status").toString();
    }

private slots:
    // Runs before each test and each data row, so stored servers, keychain items and refusals set
    // on the sandbox do not carry over.
    void init() { box = std::make_unique<MCPSandbox>(); }
    void cleanup()
    {
        // The model goes first because it points to the manager. The manager then stops its
        // servers, and the sandbox goes last so that it is still there while they stop.
        model.reset();
        // Null when a test ended before it reached pane().
        if (manager)
            manager->stopAll(0.5);
        manager.reset();
        box.reset();
    }

    // A fresh installation: the built-in row, off and stopped, no tools button; the custom
    // section is empty.
    void freshInstallation()
    {
        // No servers are passed, so pane() stores nothing and the checks see the untouched
        // defaults.
        MCPSettingsModel &model = pane();
        QVERIFY(model.serversEmpty());
        QVERIFY(model.custom().isEmpty());
        const QVariantMap preset = model.preset();
        QCOMPARE(preset.value("id").toString(), MCPManager::builtinID);
        // Expected texts go through localized(), so the comparison holds in whatever language the
        // tests run.
        QCOMPARE(preset.value("name").toString(), localized(MCPManager::builtinName));
        QCOMPARE(preset.value("detail").toString(), QStringLiteral("dazirodav-mcp"));
        QVERIFY(!preset.value("isEnabled").toBool());
        // The built-in row has no stored configuration behind it, whereas the rows in
        // customRowsInStoredOrder report hasConfig as true.
        QVERIFY(!preset.value("hasConfig").toBool());
        QCOMPARE(preset.value("status").toString(), QStringLiteral("stopped"));
        QCOMPARE(preset.value("statusText").toString(), localized("mcp.status.stopped"));
        QVERIFY(preset.value("showsStatus").toBool());
        QVERIFY(!preset.value("showsToolsButton").toBool());
        QVERIFY(!preset.value("showsNodePanel").toBool());
    }

    // Rows follow the stored order with each server's summary; a never-started one is stopped.
    void customRowsInStoredOrder()
    {
        const MCPServerConfig a = stdioConfig("alpha", "npx", {"-y", "pkg"});
        // The last argument leaves this server switched off, so the two rows cover both switch
        // positions as well as both kinds of summary.
        const MCPServerConfig b = httpConfig("beta", "https://mcp.example.com/mcp", false);
        MCPSettingsModel &model = pane({a, b});
        QVERIFY(!model.serversEmpty());
        const QVariantList rows = model.custom();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].toMap().value("name").toString(), QStringLiteral("alpha"));
        // A stdio row joins the command and its arguments with blanks; an HTTP row shows its URL.
        QCOMPARE(rows[0].toMap().value("detail").toString(), QStringLiteral("npx -y pkg"));
        QVERIFY(rows[0].toMap().value("isEnabled").toBool());
        QCOMPARE(rows[1].toMap().value("detail").toString(), QStringLiteral("https://mcp.example.com/mcp"));
        QVERIFY(!rows[1].toMap().value("isEnabled").toBool());
        QCOMPARE(rows[1].toMap().value("status").toString(), QStringLiteral("stopped"));
        QVERIFY(rows[1].toMap().value("hasConfig").toBool());
    }

    // Switching on stores true and restarts the server; switching off stores false and stops
    // it, its tools cleared.
    void switchingStoresThenStartsOrStops()
    {
        REQUIRE_PEERS();
        const MCPServerConfig server = fixtureServerConfig("fixture", false);
        MCPSettingsModel &model = pane({server});
        const QString id = server.idText();

        model.setEnabled(id, true);
        // Checked without waiting: the new value has to be in the store by the time setEnabled
        // returns, even though the server is not up yet.
        QVERIFY(mcpstore::loadServerConfigs().first().isEnabled);
        QVERIFY(model.row(id).value("isEnabled").toBool());
        // Starting needs the event loop, which the QTRY macro keeps running while it polls for up
        // to 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(status(model, id), QStringLiteral("ready"), 30000);
        // The fixture server offers nine tools. The same number is expected in the status text, in
        // the tools list, and in the test of a switched-off server.
        QCOMPARE(model.row(id).value("statusText").toString(), localizedFormat("mcp.status.ready", {9}));
        QVERIFY(manager->hasConnection(id));
        QVERIFY(model.row(id).value("showsToolsButton").toBool());

        model.toggleTools(id);
        const QVariantList tools = model.row(id).value("tools").toList();
        QCOMPARE(tools.size(), 9);
        QCOMPARE(tools.first().toMap().value("name").toString(), QStringLiteral("echo"));
        QCOMPARE(tools.first().toMap().value("description").toString(), QStringLiteral("Echoes its text"));

        // Unlike the start, the stop is checked with no polling: status, tools and connection must
        // all have changed when the call returns.
        model.setEnabled(id, false);
        QVERIFY(!mcpstore::loadServerConfigs().first().isEnabled);
        QCOMPARE(status(model, id), QStringLiteral("stopped"));
        QVERIFY(model.row(id).value("tools").toList().isEmpty());
        QVERIFY(!manager->hasConnection(id));
    }

    // A keychain that refuses: switching on stores nothing and starts nothing, deleting stores
    // nothing and stops nothing, and the pane says why each time.
    void refusedKeychainChangesNothing()
    {
        REQUIRE_PEERS();
        const MCPServerConfig off = fixtureServerConfig("fixture", false);
        const MCPServerConfig running = fixtureServerConfig("other", true);
        MCPSettingsModel &model = pane({off, running});
        // Stored as enabled, yet pane() alone does not start it, so it is switched on here. This
        // has to be finished before the keychain begins to refuse, or this store would be turned
        // down too.
        model.setEnabled(running.idText(), true);
        QTRY_COMPARE_WITH_TIMEOUT(status(model, running.idText()), QStringLiteral("ready"), 30000);
        // Built from the same status that is injected on the next line, so the test follows the
        // real wording of the error.
        const QString refusal = KeychainError(SecretStatus::interactionNotAllowed).localizedDescription();
        // From here on the sandbox keychain turns down writes. Both servers are already stored by
        // now.
        box->keychain.backend->addStatus = SecretStatus::interactionNotAllowed;
        // Created after the setup, so that the count at the end covers just the steps below.
        QSignalSpy errors(&model, &MCPSettingsModel::errorChanged);

        model.setEnabled(off.idText(), true);
        QCOMPARE(model.errorMessage(), refusal);
        QVERIFY(!model.row(off.idText()).value("isEnabled").toBool()); // the switch springs back
        QVERIFY(!mcpstore::loadServerConfigs().first().isEnabled);
        // Something that must not happen cannot be polled for. The pause gives a wrongly issued
        // start time to show up before the status is read.
        QTest::qWait(300);
        QCOMPARE(status(model, off.idText()), QStringLiteral("stopped"));
        QVERIFY(!manager->hasConnection(off.idText()));
        model.dismissError();
        QVERIFY(model.errorMessage().isEmpty());

        // The delete is confirmed in full, and the same refusal must stop it before the list, the
        // store or the running server is touched.
        model.requestDelete(running.idText());
        model.confirmDelete();
        QCOMPARE(model.errorMessage(), refusal);
        QCOMPARE(mcpstore::loadServerConfigs().size(), 2);
        QCOMPARE(model.custom().size(), 2);
        QVERIFY(manager->hasConnection(running.idText())); // still running
        QCOMPARE(status(model, running.idText()), QStringLiteral("ready"));
        // One change for the refused switch, one for dismissError clearing the text, and one for
        // the refused delete: 1 + 1 + 1 = 3.
        QCOMPARE(errors.size(), 3);
    }

    // The test button on a switched-off server: it starts, then stops again with its status
    // and tools still shown; the button is disabled while it starts.
    void testOnASwitchedOffServerKeepsItsOutcome()
    {
        REQUIRE_PEERS();
        const MCPServerConfig server = fixtureServerConfig("fixture", false);
        MCPSettingsModel &model = pane({server});
        const QString id = server.idText();
        QSignalSpy redraws(&model, &MCPSettingsModel::entriesChanged);
        model.test(id);
        // Polled, since the state need not be reached when test() returns. The next check depends
        // on catching this short phase, before the server is ready.
        QTRY_COMPARE(status(model, id), QStringLiteral("starting"));
        QVERIFY(!model.row(id).value("canTest").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(status(model, id), QStringLiteral("ready"), 30000);
        // Waited for separately, because the server reports ready first and loses its connection
        // afterwards. The checks below must run after that stop to show that it left status and
        // tools alone.
        QTRY_VERIFY(!manager->hasConnection(id));
        QCOMPARE(status(model, id), QStringLiteral("ready"));
        QCOMPARE(model.row(id).value("tools").toList().size(), 9);
        QVERIFY(model.row(id).value("canTest").toBool());
        // The number of redraws depends on how many steps the start passes through, so the test
        // asks only that there was at least one.
        QVERIFY(!redraws.isEmpty());
        // A test run must not turn the server on for good: the stored switch is still off.
        QVERIFY(!mcpstore::loadServerConfigs().first().isEnabled);
    }

    // Ready with no tools: the tools button shows and opens an empty list.
    void readyWithNoTools()
    {
        REQUIRE_PEERS();
        const MCPServerConfig server = noToolsServerConfig("empty");
        MCPSettingsModel &model = pane({server});
        const QString id = server.idText();
        model.test(id);
        QTRY_COMPARE_WITH_TIMEOUT(status(model, id), QStringLiteral("ready"), 30000);
        // Zero tools counts as a successful start with a 0 in the text, not as a failure.
        QCOMPARE(model.row(id).value("statusText").toString(), localizedFormat("mcp.status.ready", {0}));
        QVERIFY(model.row(id).value("showsToolsButton").toBool());
        model.toggleTools(id);
        QVERIFY(model.row(id).value("expanded").toBool());
        QVERIFY(model.row(id).value("tools").toList().isEmpty());
        // The second call closes the list again, so toggleTools flips a state and does not merely
        // set it.
        model.toggleTools(id);
        QVERIFY(!model.row(id).value("expanded").toBool());
    }

    // A custom server whose command is missing shows its red failure and no Node.js panel.
    void missingCustomCommandShowsItsFailure()
    {
        // No fixture server is needed, as the start is meant to fail when the command is looked
        // up. The final false stores the server switched off, and test() tries it all the same.
        const MCPServerConfig server = stdioConfig("ghost", "no-such-command-here", {}, false);
        MCPSettingsModel &model = pane({server});
        const QString id = server.idText();
        model.test(id);
        QTRY_COMPARE_WITH_TIMEOUT(status(model, id), QStringLiteral("failed"), 10000);
        const QVariantMap row = model.row(id);
        QCOMPARE(row.value("statusText").toString(),
                 MCPError::commandNotFound("no-such-command-here").localizedDescription());
        QVERIFY(row.value("showsStatus").toBool());
        // The panel belongs to the built-in server. In nodeMissingPanel a failed start hides the
        // status line, while here the line stays and carries the error.
        QVERIFY(!row.value("showsNodePanel").toBool());
    }

    // The built-in server without Node.js: the status line gives way to the panel, with the
    // Homebrew command when brew is there, else the download link.
    void nodeMissingPanel_data()
    {
        QTest::addColumn<bool>("brew");
        QTest::newRow("homebrew") << true;
        QTest::newRow("download") << false;
    }
    void nodeMissingPanel()
    {
        QFETCH(bool, brew);
        NodeMissing node(brew);
        // No server is stored, since the built-in row exists without one. The dependencies from
        // NodeMissing are what make its start fail.
        MCPSettingsModel &model = pane({}, node.deps);

        model.test(MCPManager::builtinID);
        QTRY_COMPARE_WITH_TIMEOUT(model.preset().value("status").toString(), QStringLiteral("failed"), 10000);
        const QVariantMap preset = model.preset();
        // The two flags are opposites in this state: one replaces the other, so the pane does not
        // explain the same failure twice.
        QVERIFY(preset.value("showsNodePanel").toBool());
        QVERIFY(!preset.value("showsStatus").toBool());
        QCOMPARE(model.homebrewAvailable(), brew);

        if (brew) {
            // Puts a known different text on the clipboard first. A command left there by
            // something else could otherwise pass the check even if nothing was copied.
            QGuiApplication::clipboard()->setText("something else");
            model.copyBrewCommand();
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("brew install node"));
        } else {
            QList<QUrl> opened;
            // Takes the place of the opener for the length of one call, so the address is recorded
            // in the list and can be checked.
            UrlOpener::install([&opened](const QUrl &url) {
                opened.append(url);
                return true;
            });
            model.openNodeDownload();
            // The handler holds a reference to the local list, so it must be removed before the
            // list goes out of scope. It is removed ahead of the checks because a failing QCOMPARE
            // returns at once.
            UrlOpener::install({});
            QCOMPARE(opened.size(), 1);
            QCOMPARE(opened.first().scheme(), QStringLiteral("https"));
            QCOMPARE(opened.first().path(), QStringLiteral("/en/download"));
        }
    }

    // The built-in switch writes its setting; off stops it.
    void builtinSwitchWritesItsSetting()
    {
        MCPManager::Dependencies deps;
        deps.serviceModelKey = [] { return std::nullopt; }; // signed out: the start fails at once
        MCPSettingsModel &model = pane({}, deps);
        model.setEnabled(MCPManager::builtinID, true);
        // The optional tells "never written" from "written as false". After switching off, the
        // test expects a stored false, so removing the key would not be enough.
        QCOMPARE(UserDefaults::standard().boolean(MCPManager::builtinEnabledKey), std::optional(true));
        QVERIFY(model.preset().value("isEnabled").toBool());
        // The reason for the failed start appears as the row's status text, once the event loop
        // has run.
        QTRY_COMPARE(model.preset().value("statusText").toString(), localized("mcp.dazirodav.signedOut"));
        model.setEnabled(MCPManager::builtinID, false);
        QCOMPARE(UserDefaults::standard().boolean(MCPManager::builtinEnabledKey), std::optional(false));
        QCOMPARE(model.preset().value("status").toString(), QStringLiteral("stopped"));
    }

    // Deleting asks first: Cancel keeps everything; Delete removes the row and the keychain
    // items of its arguments, environment and headers.
    void deleteAsksFirst()
    {
        const MCPServerConfig keep = stdioConfig("keep", "npx", {"-k"});
        const MCPServerConfig gone = stdioConfig("gone", "npx", {"--secret"});
        // Stored directly and not through pane(), because the other keychain items have to be in
        // place before the model exists. This call also puts the arguments into the keychain, so
        // only environment and headers are added by hand.
        QVERIFY(!mcpstore::saveServerConfigs({keep, gone}));
        QVERIFY(!mcpstore::setKeychainDictionary({{"E", "1"}}, mcpstore::environmentItem(gone.idText())));
        QVERIFY(!mcpstore::setKeychainDictionary({{"H", "2"}}, mcpstore::headersItem(gone.idText())));
        // Without servers to store, pane() leaves what was just written as it is.
        MCPSettingsModel &model = pane();

        model.requestDelete(gone.idText());
        QVERIFY(model.hasDeleteCandidate());
        QCOMPARE(model.deleteMessage(), localizedFormat("mcp.delete.message", {QStringLiteral("gone")}));
        model.cancelDelete();
        QVERIFY(!model.hasDeleteCandidate());
        QCOMPARE(mcpstore::loadServerConfigs().size(), 2);

        // Cancelling cleared the candidate, so the delete has to be requested anew before it can
        // be confirmed.
        model.requestDelete(gone.idText());
        model.confirmDelete();
        QVERIFY(!model.hasDeleteCandidate());
        QCOMPARE(mcpstore::loadServerConfigs(), QList<MCPServerConfig>{keep});
        QCOMPARE(model.custom().size(), 1);
        QVERIFY(!box->item(mcpstore::argumentsItem(gone.idText())));
        QVERIFY(!box->item(mcpstore::environmentItem(gone.idText())));
        QVERIFY(!box->item(mcpstore::headersItem(gone.idText())));
        // The other server's secret must survive, which a deletion that swept the whole keychain
        // would not allow.
        QVERIFY(box->item(mcpstore::argumentsItem(keep.idText())));
        QCOMPARE(status(model, gone.idText()), QString()); // no longer listed
        // The manager still answers for an id that has been deleted, and reports it as stopped.
        QCOMPARE(manager->status(gone.idText())->kind, MCPManager::Status::Kind::stopped);
    }

    // A keychain that refuses to delete a server's secrets: the pane says why, the server stays
    // listed and stored with every secret it had, so list and keychain stay in step.
    void refusedDeletionKeepsTheServer()
    {
        const MCPServerConfig keep = stdioConfig("keep", "npx", {"-k"});
        const MCPServerConfig gone = stdioConfig("gone", "npx", {"--secret"});
        QVERIFY(!mcpstore::saveServerConfigs({keep, gone}));
        QVERIFY(!mcpstore::setKeychainDictionary({{"E", "1"}}, mcpstore::environmentItem(gone.idText())));
        MCPSettingsModel &model = pane();
        // Set after the items are written. This refuses deletions, whereas
        // refusedKeychainChangesNothing uses addStatus to refuse writes.
        box->keychain.refusing->deleteStatus = SecretStatus::interactionNotAllowed;

        model.requestDelete(gone.idText());
        model.confirmDelete();
        QCOMPARE(model.errorMessage(), KeychainError(SecretStatus::interactionNotAllowed).localizedDescription());
        // The parentheses keep the comma between the two servers from splitting the macro's
        // arguments. The single-element list in deleteAsksFirst does without them.
        QCOMPARE(mcpstore::loadServerConfigs(), (QList<MCPServerConfig>{keep, gone}));
        QCOMPARE(model.custom().size(), 2);
        // Both items are compared by content, not just presence, so a secret that was emptied or
        // half removed would show. Arguments are kept as a JSON array, the environment as a JSON
        // object.
        QCOMPARE(box->item(mcpstore::argumentsItem(gone.idText())), std::optional(QStringLiteral("[\"--secret\"]")));
        QCOMPARE(box->item(mcpstore::environmentItem(gone.idText())), std::optional(QStringLiteral("{\"E\":\"1\"}")));
    }

    // Adding and closing the editor without saving leaves the list as it was.
    void addThenCancel()
    {
        MCPSettingsModel &model = pane();
        model.addServer();
        QVERIFY(model.editor());
        // These are the defaults of a new server: stdio, switched on, without a name.
        QVERIFY(model.editor()->isNew());
        QVERIFY(!model.editor()->isHttp());
        QVERIFY(model.editor()->config().isEnabled);
        QVERIFY(model.editor()->name().isEmpty());
        // Gives the editor something to throw away; closing an untouched one would prove less.
        model.editor()->setName("x");
        model.closeEditor();
        QVERIFY(!model.editor());
        QVERIFY(model.serversEmpty());
        QVERIFY(mcpstore::loadServerConfigs().isEmpty());
    }

    // Saving in the editor stops the server: it shows as stopped, not restarted.
    void savingStopsTheServer()
    {
        REQUIRE_PEERS();
        const MCPServerConfig server = fixtureServerConfig("fixture", true);
        MCPSettingsModel &model = pane({server});
        const QString id = server.idText();
        // The server is enabled in the store but not yet running, so the test button starts it.
        // Being enabled, it keeps its connection once ready, unlike the switched-off server tested
        // above.
        model.test(id);
        QTRY_COMPARE_WITH_TIMEOUT(status(model, id), QStringLiteral("ready"), 30000);
        QVERIFY(manager->hasConnection(id));
        model.editServer(id);
        QVERIFY(model.editor());
        QVERIFY(!model.editor()->isNew());
        model.editor()->setName("renamed");
        // save() and closeEditor() are separate steps: the first stores and reports success, the
        // second only puts the editor away.
        QVERIFY(model.editor()->save());
        model.closeEditor();
        // Read without polling, so the stop has to be complete by now. The stored switch being on
        // must not bring the server back.
        QCOMPARE(status(model, id), QStringLiteral("stopped"));
        QVERIFY(!manager->hasConnection(id));
        QCOMPARE(model.custom().first().toMap().value("name").toString(), QStringLiteral("renamed"));
    }
};

HALVERN_TEST(MCPSettingsPaneTest)
#include "MCPSettingsPaneTest.moc"
