/*
 * Builds settings panes and sheets from a line of QML, drives them through objects found by name,
 * and checks what the screen shows against the models, the server store, the keychain and the
 * skills folder. A test starts its log capture and sandboxes first, then creates the model and
 * after it the Screen, so the QML objects are destroyed before the model they are bound to. The
 * captured warnings are read once that inner scope has closed, which makes warnings printed during
 * teardown count as failures too. The tests share one HTTPS host, whose routes are cleared before
 * they are set.
 */
#include "TestRegistry.h"

#include "CardKeys.h"

#include "FakeHttpServer.h"
#include "QuickItems.h"
#include "SkillInstallFixture.h"
#include "TestCertificates.h"
#include "ToolPanesTestSupport.h"
#include "platform/i18n/Localization.h"
#include "platform/log/LogCapture.h"
#include "settings/mcp/MCPSettingsModel.h"
#include "settings/skills/SkillsSettingsModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;

namespace {

// One screen of this area in an offscreen window, made from a line of QML.
struct Screen {
    // The order of these three members matters: they are destroyed in reverse, so the root object
    // goes first, then the window that displays it, and the engine that created it last.
    QQmlEngine engine;
    QQuickWindow window;
    // This is the only owner of the created object. Placing the item in the window sets its visual
    // parent, which does not hand over ownership.
    std::unique_ptr<QObject> root;

    // Returns false when the QML does not compile, when the object cannot be created or when the
    // window is not exposed in time. The properties are set before creation completes, so bindings
    // find the model in place when they are first evaluated. The root type in `qml` must be an
    // Item, because it is placed inside an existing window.
    bool load(const QByteArray &qml, const QVariantMap &properties, QSize size = {720, 680})
    {
        // The import put in front of the QML below is resolved under this resource prefix.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // The text is supplied directly, so nothing is read from this URL. It serves as the base
        // for relative names and as the file name in error messages.
        component.setData("import Halvern.Settings\n" + qml, QUrl(QStringLiteral("qrc:/test/Screen.qml")));
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        root.reset(component.createWithInitialProperties(properties));
        if (!root)
            return false;
        auto *item = qobject_cast<QQuickItem *>(root.get());
        window.resize(size);
        item->setParentItem(window.contentItem());
        // Nothing anchors the item to the window, so it is given the same size explicitly.
        item->setSize(size);
        window.show();
        window.requestActivate();
        return QTest::qWaitForWindowExposed(&window);
    }

    // A named object of the screen, popups and their sheets included.
    template<typename T = QQuickItem>
    T *named(const QString &name) const
    {
        // The object tree comes first because it also reaches objects that are not items, such as
        // the confirmation dialogs asked for as QObject. When neither search finds the name the
        // result is null, which lets callers poll for something that has yet to appear.
        if (auto *found = root->findChild<T *>(name))
            return found;
        // Rows made by a Repeater are reached through the visual tree only.
        return qobject_cast<T *>(findItem(window.contentItem(), name));
    }

    // Renders the window to a PNG when HALVERN_SCREENSHOT_DIR names a folder (for review).
    void shot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
        // The wait also happens when no folder is set, so an ordinary run processes events and
        // renders here too, and late warnings have a chance to reach the log.
        QTest::qWait(120);
        if (!folder.isEmpty())
            window.grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

// Emits the button's `clicked` signal instead of sending a mouse event, so position and
// overlapping items play no part. The signal would fire on a disabled or hidden button as well,
// hence the checks before it. Emitting it does not toggle a checkable control, so a switch needs a
// real mouse click. A failed check returns from this function only; the calling test carries on
// with the failure recorded.
void press(QObject *button)
{
    QVERIFY2(button, "button not found");
    QVERIFY2(button->property("enabled").toBool(), qPrintable(button->objectName() + " is disabled"));
    QVERIFY(button->property("visible").toBool());
    QMetaObject::invokeMethod(button, "clicked");
}

// Replaces the field's content: it takes the focus so that keys sent to the window arrive there,
// selects and erases the old text, then types one character at a time. The text must be Latin-1,
// since `toLatin1` turns other characters into 0.
void typeInto(QQuickWindow &window, QObject *field, const QString &text)
{
    QVERIFY2(field, "field not found");
    qobject_cast<QQuickItem *>(field)->forceActiveFocus();
    QMetaObject::invokeMethod(field, "selectAll");
    QTest::keyClick(&window, Qt::Key_Backspace);
    for (const QChar c : text)
        QTest::keyClick(&window, c.toLatin1());
}

// Gives null while the row does not exist, so it can be polled both for a row appearing and for
// one going away.
QQuickItem *rowNamed(const Screen &screen, const QString &name)
{
    return screen.named<QQuickItem>(name);
}

// Searches inside one row only, because rows use the same object names for their buttons and
// texts. A null row gives null, which `press` then reports as a button not found.
template<typename T = QQuickItem>
T *inRow(QQuickItem *row, const QString &name)
{
    if (!row)
        return nullptr;
    if (auto *found = row->findChild<T *>(name))
        return found;
    return qobject_cast<T *>(findItem(row, name));
}

// What the screens printed: warnings of the QML engine and of Qt, not the log lines of the
// MCP manager and the installer, which report a failed start on purpose.
QStringList screenWarnings(const LogCapture &log)
{
    QStringList out;
    for (const LogCapture::Line &line : log.lines()) {
        // A line is kept only if it passes all three conditions. A warning in category "qml" with
        // the text "x" comes out as "qml: x", while a warning in a category starting with
        // "HalvernAI." is dropped. The XDG_RUNTIME_DIR message depends on the machine's
        // environment and says nothing about the screens.
        if (line.type != QtDebugMsg && line.type != QtInfoMsg && !line.category.startsWith(QLatin1String("HalvernAI."))
            && !line.message.contains(QLatin1String("XDG_RUNTIME_DIR")))
            out << line.category + QStringLiteral(": ") + line.message;
    }
    return out;
}

} // namespace

class ToolPanesViewsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SkillIndexHost> m_host;
    // Borrowed from `m_host`, which owns the server; null until `initTestCase` has run.
    FakeHttpServer *m_https = nullptr;

private slots:
    // Runs once before the tests of this class. Creating the host also puts its address into the
    // environment, which has to happen before the official index address is first used, because
    // that value is read only once.
    void initTestCase()
    {
        m_host = std::make_unique<SkillIndexHost>();
        m_https = m_host->https.get();
    }

    // Each sheet alone, in its forms, loads and renders without a warning.
    void sheetsLoadWithoutWarnings()
    {
        LogCapture log;
        MCPSandbox mcp;
        InstallSandbox skills;
        {
            MCPServerConfig config = httpConfig("remote", "https://mcp.example.com/mcp");
            QVERIFY(!mcpstore::saveServerConfigs({config}));
            // The header is stored in the keychain under the server's id, separately from the
            // saved configuration. The editor has to bring the two together and show the entry as
            // one "Name: value" line.
            QVERIFY(!mcpstore::setKeychainDictionary({{"Authorization", "Bearer x"}}, mcpstore::headersItem(config.idText())));
            MCPServerEditorModel editor(config, nullptr);
            Screen screen;
            QVERIFY(screen.load("MCPServerEditorSheet { }", {{"editor", QVariant::fromValue(&editor)}}, {520, 540}));
            QVERIFY(screen.named("urlField")->isVisible());
            // The command field exists in this form but is hidden, so it can still be looked up by
            // name.
            QVERIFY(!screen.named("commandField")->isVisible());
            QCOMPARE(screen.named("headersArea")->property("text").toString(), QStringLiteral("Authorization: Bearer x"));
            screen.shot("mcp-editor-http");
        }
        // Both sources open with an empty input and nothing looked up, so neither Lookup nor
        // Install can be pressed yet. Installing from a folder is exercised in
        // `skillsPaneEndToEnd`.
        for (auto source : {SkillInstallModel::Source::github, SkillInstallModel::Source::index}) {
            SkillInstallModel sheet(source);
            Screen screen;
            QVERIFY(screen.load("SkillInstallSheet { }", {{"sheet", QVariant::fromValue(&sheet)}}, {600, 520}));
            QVERIFY(screen.named("inputField")->isVisible());
            QVERIFY(!screen.named("lookupButton")->isEnabled());
            QVERIFY(!screen.named("installButton")->isEnabled());
            QVERIFY(screen.named("areaText")->isVisible());
            screen.shot("skills-install-" + sheet.sourceName());
        }
        {
            SkillDetailModel detail(Skill::builtinSkills().first());
            Screen screen;
            QVERIFY(screen.load("SkillDetailSheet { }", {{"detail", QVariant::fromValue(&detail)}}, {620, 560}));
            // The built-in skill has no files to list beside its SKILL.md, so the list is hidden.
            // The visible case is checked with beta in `skillsPaneEndToEnd`.
            QVERIFY(!screen.named("fileList")->isVisible());
            QCOMPARE(screen.named("originText")->property("text").toString(), detail.originText());
        }
        const QStringList warnings = screenWarnings(log);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // Add the fixture server through the editor, test it to ready with its tool count, show its
    // tools, switch it off, delete it: its keychain items are gone.
    void mcpPaneEndToEnd()
    {
        REQUIRE_PEERS();
        LogCapture log;
        MCPSandbox box;
        // Declared outside the inner scope so that it outlives the model and the screen that use
        // it.
        MCPManager manager;
        {
            MCPSettingsModel model(&manager);
            Screen screen;
            QVERIFY(screen.load("MCPSettingsPane { }", {{"model", QVariant::fromValue(&model)}}));
            QVERIFY(screen.named("emptyText")->isVisible());
            // The built-in server has a row even while the empty text shows: that text is about
            // added servers only, and it disappears once the fixture server is stored.
            QVERIFY(rowNamed(screen, "serverRow_" + MCPManager::builtinID));
            screen.shot("mcp-pane-empty");

            press(screen.named("addServerButton"));
            QTRY_VERIFY(screen.named("serverEditorSheet"));
            QVERIFY(!screen.named("saveButton")->isEnabled());
            typeInto(screen.window, screen.named("nameField"), "fixture");
            typeInto(screen.window, screen.named("commandField"), nodePath());
            // One argument per line: these two lines are stored as the list of the fixture's path
            // and "plain".
            screen.named("argumentsArea")->setProperty("text", fixtureServer() + "\nplain");
            // Spaces around the equals sign are trimmed and a line without one is dropped, so this
            // text is stored as {"FIXTURE_TOKEN":"abc"}. The broken line does not keep Save from
            // being enabled.
            screen.named("environmentArea")->setProperty("text", "FIXTURE_TOKEN = abc\nbroken line");
            QVERIFY(screen.named("saveButton")->isEnabled());
            screen.shot("mcp-editor-new");
            press(screen.named("saveButton"));
            QTRY_VERIFY(!model.editor());

            const QList<MCPServerConfig> stored = mcpstore::loadServerConfigs();
            QCOMPARE(stored.size(), 1);
            // The keychain items are named after this id. It is kept here because the
            // configuration can no longer be read from the store after the deletion.
            const QString id = stored.first().idText();
            QCOMPARE(stored.first().arguments, (QStringList{fixtureServer(), "plain"}));
            QCOMPARE(box.item(mcpstore::environmentItem(id)), std::optional<QString>("{\"FIXTURE_TOKEN\":\"abc\"}"));
            QTRY_VERIFY(rowNamed(screen, "serverRow_fixture"));
            QVERIFY(!screen.named("emptyText")->isVisible());

            QQuickItem *row = rowNamed(screen, "serverRow_fixture");
            press(inRow(row, "testButton"));
            // Reaching "ready" means starting a Node process and completing the handshake, so this
            // wait gets 30 seconds instead of the default.
            QTRY_COMPARE_WITH_TIMEOUT(model.row(id).value("status").toString(), QStringLiteral("ready"), 30000);
            // The row is fetched again after steps that change the model, because a Repeater may
            // replace its rows and leave the old pointer dangling. The 9 below is the number of
            // tools the fixture lists in "plain" mode and must change along with it.
            row = rowNamed(screen, "serverRow_fixture");
            QTRY_COMPARE(inRow(row, "statusText")->property("text").toString(), localizedFormat("mcp.status.ready", {9}));
            press(inRow(row, "toolsButton"));
            row = rowNamed(screen, "serverRow_fixture");
            QTRY_VERIFY(inRow(row, "toolList")->isVisible());
            QCOMPARE(inRow(row, "toolsButton")->property("text").toString(), localized("mcp.tools.hide"));
            screen.shot("mcp-pane-ready-tools");

            // Switch off: stored, stopped, tools cleared.
            QTest::mouseClick(&screen.window, Qt::LeftButton, {},
                              inRow(row, "enableSwitch")->mapToScene(QPointF(inRow(row, "enableSwitch")->width() / 2, inRow(row, "enableSwitch")->height() / 2)).toPoint());
            // The stored flag and the status are polled because they follow the click with a
            // delay. The tool list is checked without waiting, so it must already be empty once
            // the status reads "stopped".
            QTRY_VERIFY(!mcpstore::loadServerConfigs().first().isEnabled);
            QTRY_COMPARE(model.row(id).value("status").toString(), QStringLiteral("stopped"));
            QVERIFY(manager.tools(id).isEmpty());

            row = rowNamed(screen, "serverRow_fixture");
            press(inRow(row, "deleteButton"));
            // Looked up as a plain QObject because the dialog itself need not be an item; its
            // state is read through the `visible` property.
            QTRY_VERIFY(screen.named<QObject>("deleteDialog")->property("visible").toBool());
            screen.shot("mcp-delete-confirm");
            press(screen.named("confirmDeleteButton"));
            QTRY_VERIFY(!rowNamed(screen, "serverRow_fixture"));
            QVERIFY(mcpstore::loadServerConfigs().isEmpty());
            // The headers item is checked as well, although this server was given none.
            for (const QString &item : {mcpstore::argumentsItem(id), mcpstore::environmentItem(id), mcpstore::headersItem(id)})
                QVERIFY2(!box.item(item), qPrintable(item));
        }
        // Comes after the pane is gone and before the log is read, so warnings printed while
        // stopping are judged too.
        manager.stopAll(0.5);
        const QStringList warnings = screenWarnings(log);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // The built-in server without Node.js shows the panel in place of its status line.
    void mcpNodePanel_data()
    {
        QTest::addColumn<bool>("brew");
        QTest::newRow("homebrew") << true;
        QTest::newRow("download") << false;
    }
    void mcpNodePanel()
    {
        QFETCH(bool, brew);
        LogCapture log;
        MCPSandbox box;
        // Holds the temporary folders behind the manager's search path and bundle folder. It is
        // declared before the manager so that the folders are removed only after the manager is
        // gone.
        NodeMissing node(brew);
        MCPManager manager(node.deps);
        {
            MCPSettingsModel model(&manager);
            Screen screen;
            QVERIFY(screen.load("MCPSettingsPane { }", {{"model", QVariant::fromValue(&model)}}));
            QQuickItem *row = rowNamed(screen, "serverRow_" + MCPManager::builtinID);
            press(inRow(row, "testButton"));
            // Pressing Test makes the start fail for want of Node.js, which brings up the panel.
            // Exactly one of its two offers shows: with `brew` true the Homebrew box is visible
            // and the download link hidden, with false the reverse.
            QTRY_VERIFY(inRow(row, "nodePanel")->isVisible());
            QVERIFY(!inRow(row, "statusLine")->isVisible());
            QCOMPARE(inRow(row, "brewBox")->isVisible(), brew);
            QCOMPARE(inRow(row, "nodeDownloadLink")->isVisible(), !brew);
            screen.shot(brew ? "mcp-node-brew" : "mcp-node-download");
        }
        const QStringList warnings = screenWarnings(log);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // Removing a skill and deleting a server ask on the confirmation card: Cancel left of the
    // highlighted Delete, Return deletes unless Tab put the keyboard on Cancel, which it then
    // presses and everything stays.
    void theRemoveAndDeleteQuestionsAnswerTheKeys_data()
    {
        QTest::addColumn<bool>("skill"); // else an MCP server
        QTest::addColumn<bool>("onCancel");
        QTest::newRow("Remove skill, Return") << true << false;
        QTest::newRow("Remove skill, on Cancel") << true << true;
        QTest::newRow("Delete server, Return") << false << false;
        QTest::newRow("Delete server, on Cancel") << false << true;
    }
    // Both branches open the question through the model and leave the keys to `answerFromKeys`,
    // which returns an empty text on success. `onCancel` is also the expected outcome: true means
    // the folder still exists or 1 server is still stored, false means the folder is gone or 0
    // servers remain.
    void theRemoveAndDeleteQuestionsAnswerTheKeys()
    {
        QFETCH(bool, skill);
        QFETCH(bool, onCancel);
        LogCapture log;
        if (skill) {
            InstallSandbox box;
            const QString folder = writeSkill(InstallSandbox::skillsFolder(), "notes", "notes", "Notes description");
            // The skill was written straight into the folder, so a cached list would not contain
            // it. The cache has to be cleared before the model is created.
            Skill::clearUserSkillsCache();
            SkillsSettingsModel model;
            Screen screen;
            QVERIFY(screen.load("SkillsSettingsPane { }", {{"model", QVariant::fromValue(&model)}}));
            QTRY_VERIFY(rowNamed(screen, "skillRow_notes"));
            model.requestRemove("notes");
            const QString failure = answerFromKeys(screen.window, "cancelRemoveButton", "confirmRemoveButton", onCancel);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QTRY_VERIFY(!findItem(screen.window.contentItem(), "confirmRemoveButton", true));
            QVERIFY(!model.hasRemoveCandidate());
            QCOMPARE(QFileInfo::exists(folder), onCancel);
        } else {
            MCPSandbox box;
            // Stored switched off: only its row and its deletion matter here, not a running
            // server. The row is found by name, while the deletion goes by id.
            const MCPServerConfig server = stdioConfig("gone", "npx", {"-y"}, false);
            QVERIFY(!mcpstore::saveServerConfigs({server}));
            MCPManager manager;
            {
                MCPSettingsModel model(&manager);
                Screen screen;
                QVERIFY(screen.load("MCPSettingsPane { }", {{"model", QVariant::fromValue(&model)}}));
                QTRY_VERIFY(rowNamed(screen, "serverRow_gone"));
                model.requestDelete(server.idText());
                const QString failure = answerFromKeys(screen.window, "cancelDeleteButton", "confirmDeleteButton", onCancel);
                QVERIFY2(failure.isEmpty(), qPrintable(failure));
                QTRY_VERIFY(!findItem(screen.window.contentItem(), "confirmDeleteButton", true));
                QVERIFY(!model.hasDeleteCandidate());
                QCOMPARE(mcpstore::loadServerConfigs().size(), onCancel ? 1 : 0);
            }
            manager.stopAll(0.5);
        }
        const QStringList warnings = screenWarnings(log);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // Install from a folder and from an https index on the loopback fake, look at one, then
    // remove one.
    void skillsPaneEndToEnd()
    {
        LogCapture log;
        InstallSandbox box;
        // The host is shared by the whole class, so routes set earlier are dropped first.
        m_https->clearRoutes();
        writeSkill(box.sources.path(), "alpha", "alpha", "Alpha from a folder");
        writeSkill(box.sources.path(), "beta", "beta", "Beta from a folder");
        writeFile(box.sources.path(), "beta/scripts/run.sh", "echo beta\n");
        const nlohmann::json index = {{"skills",
                                        {{{"name", "gamma"}, {"description", "Gamma from the index"}, {"files", {"SKILL.md"}}},
                                         {{"name", "pdf"}, {"description", "Clashes with a built-in"}, {"files", {"SKILL.md"}}}}}};
        // Skill files are fetched relative to the index's own folder: with the index at
        // /idx/index.json, gamma's file is /idx/gamma/SKILL.md.
        m_https->on("GET", "/idx/index.json", FakeReply::json(index));
        m_https->on("GET", "/idx/gamma/SKILL.md", FakeReply::text("---\nname: gamma\ndescription: Gamma skill\n---\nG\n"));
        // The clashing skill is served properly, so its failure comes from the name it shares with
        // the built-in skill and not from a download error.
        m_https->on("GET", "/idx/pdf/SKILL.md", FakeReply::text("---\nname: pdf\ndescription: Other pdf\n---\nP\n"));
        const QString indexURL = m_https->url("/idx/index.json").toString();
        {
            SkillsSettingsModel model;
            Screen screen;
            QVERIFY(screen.load("SkillsSettingsPane { }", {{"model", QVariant::fromValue(&model)}}));
            QVERIFY(screen.named("emptyText")->isVisible());
            QQuickItem *pdf = rowNamed(screen, "skillRow_pdf");
            QVERIFY(pdf);
            QVERIFY(!inRow(pdf, "removeButton")->isVisible());
            screen.shot("skills-pane-empty");
            // The folder picker opens in the home folder, wherever the application was started.
            QCOMPARE(screen.named<QObject>("skillFolderPicker")->property("currentFolder").toUrl(),
                     QUrl::fromLocalFile(QDir::homePath()));

            // From a folder: the picker's choice goes to the model.
            model.openFolderInstall(QUrl::fromLocalFile(box.sources.path()));
            QTRY_VERIFY(screen.named("skillInstallSheet"));
            QTRY_COMPARE(screen.named("candidateList")->property("count").toInt(), 2);
            screen.shot("skills-install-folder");
            // Nothing is ticked here, yet both skills get installed: candidates from a folder
            // start out selected, unlike the two from the index further down. As neither fails,
            // the sheet closes by itself.
            press(screen.named("installButton"));
            QTRY_VERIFY(!model.installSheet());
            QTRY_VERIFY(rowNamed(screen, "skillRow_alpha") && rowNamed(screen, "skillRow_beta"));
            QVERIFY(!screen.named("emptyText")->isVisible());

            // From an index: one installs, the other clashes and is reported.
            press(screen.named("installIndexButton"));
            QTRY_VERIFY(screen.named("inputField"));
            typeInto(screen.window, screen.named("inputField"), indexURL);
            press(screen.named("lookupButton"));
            // The lookup lists the clashing name as well; the clash is reported only on
            // installing.
            QTRY_COMPARE(screen.named("candidateList")->property("count").toInt(), 2);
            QVERIFY(!screen.named("installButton")->isEnabled()); // two found, none ticked
            model.installSheet()->setTicked("gamma", true);
            model.installSheet()->setTicked("pdf", true);
            press(screen.named("installButton"));
            QTRY_VERIFY(screen.named("reportText") && screen.named("reportText")->isVisible());
            // The report names the installed skills first, then has a line for the failed one,
            // starting with its name and a full-width colon. The reason after the colon is not
            // compared. Because of the failure the sheet stays open until it is closed by hand.
            QVERIFY(screen.named("reportText")->property("text").toString().startsWith(
                localizedFormat("skills.install.done", {QStringLiteral("gamma")}) + "\npdf\uFF1A"));
            screen.shot("skills-install-report");
            press(screen.named("cancelButton"));
            QTRY_VERIFY(!model.installSheet());
            // One failing skill does not undo the others: gamma is installed although pdf was
            // refused. Its origin is the index URL, whereas beta's, checked below, is its own
            // source folder.
            QTRY_VERIFY(rowNamed(screen, "skillRow_gamma"));
            QCOMPARE(inRow(rowNamed(screen, "skillRow_gamma"), "originText")->property("text").toString(), indexURL);
            screen.shot("skills-pane-installed");

            // The detail sheet of beta lists its script.
            press(inRow(rowNamed(screen, "skillRow_beta"), "viewButton"));
            QTRY_VERIFY(screen.named("skillDetailSheet"));
            QVERIFY(screen.named("fileList")->isVisible());
            QCOMPARE(screen.named("originText")->property("text").toString(), box.sources.path() + "/beta");
            screen.shot("skills-detail");
            press(screen.named("doneButton"));
            QTRY_VERIFY(!model.detailSheet());

            // Remove alpha after the confirmation.
            press(inRow(rowNamed(screen, "skillRow_alpha"), "removeButton"));
            QTRY_VERIFY(screen.named<QObject>("removeDialog")->property("visible").toBool());
            screen.shot("skills-remove-confirm");
            press(screen.named("confirmRemoveButton"));
            QTRY_VERIFY(!rowNamed(screen, "skillRow_alpha"));
            QVERIFY(!QFileInfo::exists(InstallSandbox::skillsFolder() + "/alpha"));
            // Only the confirmed skill goes; its neighbour from the same source folder stays.
            QVERIFY(rowNamed(screen, "skillRow_beta"));
        }
        const QStringList warnings = screenWarnings(log);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

HALVERN_TEST(ToolPanesViewsTest)
#include "ToolPanesViewsTest.moc"
