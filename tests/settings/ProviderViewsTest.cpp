/*
 * Loads the provider views as real QML in a window and works them by button signals and key
 * events, with the models, the store context and a fake keychain behind them. The longest test
 * follows one provider from the empty list through editor, model import and save to a chat reply
 * from a fake server, so it covers the seams between the parts. Several tests collect log warnings
 * and destroy the QML tree before reading them, so that warnings from its teardown count too.
 */
#include "Await.h"
#include "CardKeys.h"
#include "FakeHttpServer.h"
#include "ProviderFake.h"
#include "OffscreenQml.h"
#include "QmlLoad.h"
#include "QuickItems.h"
#include "SettingsTestSupport.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "providers/RelayReply.h"
#include "providers/StreamDriver.h"
#include "settings/providers/ModelImportModel.h"
#include "settings/providers/ProviderEditorModel.h"
#include "settings/providers/ProviderListModel.h"

#include <QAccessible>
#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QSignalSpy>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;

namespace {

// Finds an object by name anywhere below `root`, popups and loaded sheets included.
template<typename T = QObject>
T *named(QObject *root, const char *name)
{
    // findChild() searches all levels and gives null if no object has both the name and the type
    // T, so callers check the result or wait for it.
    return root->findChild<T *>(QString::fromLatin1(name));
}

// Emits the button's signal directly, with no mouse position involved. The signal would fire on a
// disabled button as well, hence the check. A failed check is recorded but returns only from this
// helper, not from the test that called it.
void press(QObject *button)
{
    QVERIFY2(button, "button not found");
    QVERIFY(button->property("enabled").toBool());
    QMetaObject::invokeMethod(button, "clicked");
}

void typeInto(QQuickWindow &window, QObject *field, const QString &text)
{
    QVERIFY2(field, "field not found");
    auto *item = qobject_cast<QQuickItem *>(field);
    item->forceActiveFocus();
    QMetaObject::invokeMethod(field, "selectAll");
    QTest::keyClick(&window, Qt::Key_Backspace);
    for (const QChar c : text)
        QTest::keyClick(&window, c.toLatin1());
}

// Every name, value, description and text of the accessible objects below `iface`.
void accessibleTexts(QAccessibleInterface *iface, QStringList &out, int depth = 0)
{
    // The depth limit ends the walk even if the tree is very deep or leads back into itself.
    if (!iface || depth > 80)
        return;
    for (auto part : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
        if (const QString text = iface->text(part); !text.isEmpty())
            out << text;
    // A text field offers its content through this interface as well as through its value, so a
    // secret could show up in one and not in the other.
    if (QAccessibleTextInterface *textual = iface->textInterface())
        out << textual->text(0, textual->characterCount());
    for (int i = 0; i < iface->childCount(); ++i)
        accessibleTexts(iface->child(i), out, depth + 1);
}
// Joins everything into one string, so a test can look for a text without knowing which object
// carries it.
QString accessibleTreeText(QQuickWindow &window)
{
    QStringList texts;
    accessibleTexts(QAccessible::queryAccessibleInterface(&window), texts);
    return texts.join(u'|');
}

// The provider list pane shown in a window of its own, as the settings show it.
struct ShownProviderList {
    // The order of the members matters. They are destroyed from last to first, so the QML tree
    // goes before the window it is shown in and the engine that made it.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> root;
    QString error;

    // Returns false with the reason in `error`, either from the component or because the window
    // did not appear. The view refers to `list`, which must therefore outlive `root`.
    bool show(ProviderListModel &list)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Halvern.Settings\nProviderListView { width: 700; height: 640 }",
                          QUrl(QStringLiteral("qrc:/test/Pane.qml")));
        // The model is handed over at creation, so the view's bindings have it from their first
        // evaluation and log no warning about a missing one.
        root.reset(component.createWithInitialProperties({{"model", QVariant::fromValue(&list)}}));
        if (!root) {
            error = component.errorString();
            return false;
        }
        window.resize(700, 640);
        // This sets the visual parent only. `root` still owns the item, which is why tests can
        // destroy it while the window stays.
        qobject_cast<QQuickItem *>(root.get())->setParentItem(window.contentItem());
        window.show();
        // The tests send key events, and focus inside a window takes effect only when the window
        // is active.
        window.requestActivate();
        // Set in advance for the wait below, and of meaning only if that wait returns false.
        error = QStringLiteral("the window was not exposed");
        return QTest::qWaitForWindowExposed(&window);
    }
};

} // namespace

class ProviderViewsTest : public QObject {
    Q_OBJECT
private slots:
    void viewsLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("provider list") << "Halvern.Settings/ProvidersPreview";
        QTest::newRow("editor with an error") << "Halvern.Settings/ProviderEditorPreview";
    }
    void viewsLoadWithoutWarnings()
    {
        QFETCH(QString, url);
        const QStringList warnings = loadQmlAndCollectWarnings(url);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        // The keychain backend is a setting of the whole process. Clearing it keeps one left from
        // loading the preview out of the tests that follow.
        KeychainStore::setBackend(nullptr);
    }

    // An icon address loads beside the interface; a failed load shows the application's logo,
    // not the kind's.
    void symbolLoadsItsIconAddress_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("loads");
        QTest::newRow("image") << "/icon.png" << true;
        QTest::newRow("missing") << "/missing.png" << false;
    }
    void symbolLoadsItsIconAddress()
    {
        QFETCH(QString, path);
        QFETCH(bool, loads);
        FakeHttpServer server;
        // A small image is encoded in memory, so the server has genuine PNG data to send and no
        // file is needed.
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        server.on("GET", "/icon.png", FakeReply::text(png.toStdString(), 200, "image/png"));
        server.on("GET", "/missing.png", FakeReply::text("gone", 404));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Halvern.Ui\nProviderSymbol { size: 38 }", QUrl(QStringLiteral("qrc:/test/Symbol.qml")));
        // The tile starts with the logo of the openAI kind, so the failing row can tell whether
        // that logo was really replaced.
        std::unique_ptr<QObject> tile(component.createWithInitialProperties(
            {{"iconURL", server.url(path)}, {"logo", QUrl("qrc:/providers/LogoOpenAI.svg")}}));
        QVERIFY2(tile, qPrintable(component.errorString()));
        QQuickWindow window;
        qobject_cast<QQuickItem *>(tile.get())->setParentItem(window.contentItem());
        window.show();
        auto *remote = named<QQuickItem>(tile.get(), "remoteIcon");
        auto *asset = named<QQuickItem>(tile.get(), "assetLogo");
        // Image.Ready (1) or Image.Error (3), past Null and Loading.
        QTRY_VERIFY(remote->property("status").toInt() == 1 || remote->property("status").toInt() == 3);
        // The wait above accepts either end state, so a wrong outcome fails here at once with its
        // status and not by running out of time.
        if (loads) {
            QCOMPARE(remote->property("status").toInt(), 1); // Image.Ready
            QVERIFY(remote->isVisible());
            QVERIFY(!asset->isVisible());
        } else {
            QCOMPARE(remote->property("status").toInt(), 3); // Image.Error
            QCOMPARE(asset->property("source").toUrl(), QUrl("qrc:/providers/MarowenLogo.svg"));
            QVERIFY(asset->isVisible());
        }
    }

    // Deleting a provider asks on the confirmation card: Cancel left of the highlighted Delete,
    // Return deletes it and its key unless Tab put the keyboard on Cancel, which it then presses.
    void theDeleteQuestionAnswersTheKeys_data()
    {
        QTest::addColumn<bool>("onCancel");
        QTest::newRow("Return") << false;
        QTest::newRow("on Cancel") << true;
    }
    void theDeleteQuestionAnswersTheKeys()
    {
        QFETCH(bool, onCancel);
        // Created before the view is, so that warnings from loading it are caught.
        LogCapture log;
        ProviderFixture f;
        // Only the credential is kept. On the Return row the record is deleted, and a pointer to
        // it would be of no use for the last check.
        const QString credential = f.addProvider("Acme", "chat", 0, "sk-1")->credentialID();
        ProviderListModel list(f.context, ProviderCategory::chat);
        ShownProviderList shown;
        QVERIFY2(shown.show(list), qPrintable(shown.error));
        auto &root = shown.root;
        QQuickWindow &window = shown.window;
        list.requestDelete(0);
        // The helper works the card by keyboard, going to Cancel first if asked to, and returns an
        // empty text on success or the reason for a failure.
        const QString failure = answerFromKeys(window, "cancelDeleteButton", "confirmDeleteButton", onCancel);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The card may take a moment to go, so its disappearance is waited for before the model is
        // looked at.
        QTRY_VERIFY(!findItem(window.contentItem(), "confirmDeleteButton", true));
        QVERIFY(!list.hasDeleteCandidate());
        QCOMPARE(list.count(), onCancel ? 1 : 0);
        QCOMPARE(f.storedKey(credential), onCancel ? QStringLiteral("sk-1") : QString());
        // Destroys the view now, while the list is still alive, so the check below includes
        // warnings from its teardown.
        root.reset();
        QVERIFY2(warningsIn(log).isEmpty(), qPrintable(warningsIn(log).join('\n')));
    }

    // Add a provider pointing at the loopback provider, import its models, save: the stored
    // provider and key are what a chat runs on.
    void addImportSaveAndChat()
    {
        LogCapture log;

        ProviderFixture f;
        FakeHttpServer server;
        server.on("GET", "/v1/models",
                  FakeReply::json(modelList({{{"id", "gpt-test"}, {"name", "GPT Test"}},
                                             {{"id", "gpt-test-mini"}, {"name", "GPT Test Mini"}},
                                             {{"id", "text-embedding-3-small"}}})));
        ProviderFake provider;
        ChatScript script;
        // The reply is sent in two pieces, which the chat at the end must put together as "Hello".
        script.text = {"Hel", "lo"};
        provider.setChatScript(script);
        // The chat script is answered by the server that also lists the models, so one base
        // address serves the whole test.
        provider.serve(server);

        ProviderListModel list(f.context, ProviderCategory::chat);
        ShownProviderList shown;
        QVERIFY2(shown.show(list), qPrintable(shown.error));
        auto &root = shown.root;
        QQuickWindow &window = shown.window;
        QVERIFY(named<QQuickItem>(root.get(), "emptyState")->isVisible());

        press(named(root.get(), "addProviderButton"));
        QTRY_VERIFY(named(root.get(), "providerEditorSheet"));
        auto *editor = root->property("editor").value<ProviderEditorModel *>();
        QVERIFY(editor);
        // The sheet was opened from the add button, so the editor must start a new provider and
        // not hold an existing record.
        QVERIFY(editor->isNew());

        // A first Save shows the validation alert and keeps the sheet.
        press(named(root.get(), "saveButton"));
        QCOMPARE(editor->errorMessage(), localized("provider.error.noName"));
        QTRY_VERIFY(named<QQuickItem>(root.get(), "errorText")->isVisible());
        // Puts the alert away before the form is filled in, since the key events below have to
        // reach the fields.
        editor->dismissError();

        typeInto(window, named(root.get(), "nameField"), "Loopback");
        typeInto(window, named(root.get(), "baseURLField"), server.baseUrl() + "/v1");
        typeInto(window, named(root.get(), "apiKeyField"), " sk-loop ");
        QCOMPARE(editor->name(), QStringLiteral("Loopback"));
        // The editor keeps the blanks as typed. They are removed on saving, and the stored key is
        // compared with the bare "sk-loop" further down.
        QCOMPARE(editor->apiKey(), QStringLiteral(" sk-loop "));
        QCOMPARE(named(root.get(), "apiKeyField")->property("echoMode").toInt(), 2); // TextInput.Password
        QVERIFY(!named(root.get(), "apiKeyField")->property("displayText").toString().contains("sk-loop"));
        // Nothing in the window's accessible tree carries the key, revealed or not, while the
        // other fields' texts are reachable there.
        QAccessible::setActive(true);
        // Both states are tried because showing the key on screen must not also put it into the
        // accessible tree.
        for (bool reveal : {false, true}) {
            editor->setRevealKey(reveal);
            // Gives the bindings a moment to carry the new state into the controls before the tree
            // is read.
            QTest::qWait(20);
            const QString tree = accessibleTreeText(window);
            QVERIFY2(!tree.contains("sk-loop"), qPrintable(tree));
            // Guards the check above, which would also pass if the tree were empty or the fields
            // could not be reached.
            QVERIFY2(tree.contains("Loopback") && tree.contains("API Key"), qPrintable(tree));
        }
        editor->setRevealKey(false);

        press(named(root.get(), "fetchButton"));
        QTRY_VERIFY(editor->importModel());
        QTRY_VERIFY(named(root.get(), "modelImportSheet"));
        // The server lists three models, but the embedding model is not offered to a chat
        // provider, so two rows remain.
        QCOMPARE(editor->importModel()->rowCount(), 2);
        // Nothing is ticked yet, as the form had no models. Without this step the import would
        // have nothing to bring over.
        press(named(root.get(), "allButton"));
        press(named(root.get(), "importButton"));
        QTRY_COMPARE(editor->modelLines(), QStringLiteral("gpt-test|GPT Test\ngpt-test-mini|GPT Test Mini"));
        // The lines were changed in the model, not typed, so the text area must follow the editor.
        QCOMPARE(named(root.get(), "modelLinesArea")->property("text").toString(), editor->modelLines());
        // Under the lines, the models as a list of names.
        auto *modelRows = named<QQuickItem>(root.get(), "modelRows");
        QVERIFY(modelRows);
        QTRY_COMPARE(modelRows->childItems().size(), 3); // two rows and the repeater
        test::saveScreenshot(window, "provider-editor-model-rows");

        QSignalSpy refreshed(&list, &QAbstractItemModel::dataChanged);
        press(named(root.get(), "saveButton"));
        // A successful save closes the sheet and clears the pane's editor. `editor` must not be
        // used after this.
        QTRY_COMPARE(root->property("editor").value<QObject *>(), nullptr);
        QCOMPARE(list.count(), 1);
        // The row appeared during the save, so this also shows that the key is known to the list
        // without reopening the pane.
        QVERIFY(list.data(list.index(0), ProviderListModel::HasKeyRole).toBool());

        const auto stored = f.context->fetch<ProviderRecord>();
        QCOMPARE(stored.size(), 1);
        ProviderRecord *record = stored.first();
        QCOMPARE(record->baseURL(), server.baseUrl() + "/v1");
        QCOMPARE(record->models().size(), 2);
        // The switch was not touched in the form, so a new provider is on by default.
        QVERIFY(record->isEnabled());
        // Read through KeychainStore with the id from the record, which ties the stored record to
        // its key.
        const QString key = KeychainStore::read(record->credentialID());
        QCOMPARE(key, QStringLiteral("sk-loop"));
        // From here on only the stored record and the stored key are used, so the chat depends on
        // nothing that is left in the form.
        AIService::validateProvider(AIService::ProviderSettings::of(*record), key, record->models().first().id);
        const QString reply = await(AIService::streamRelayReply(*record, key, record->models().first().id,
                                                                {{"user", "Hi"}}, {}));
        QCOMPARE(reply, QStringLiteral("Hello"));
        // The latest request is the chat, not the model list fetched before it.
        const FakeRequest chat = *server.lastRequest();
        // The base address already ends in "/v1", and the path must not contain that part twice.
        QCOMPARE(chat.path, std::string("/v1/chat/completions"));
        QCOMPARE(chat.header("Authorization").value_or(""), std::string("Bearer sk-loop"));
        // The first imported model was passed to the chat, and its id must arrive at the server
        // unchanged.
        QCOMPARE(chat.json().value("model", ""), std::string("gpt-test"));

        // The QML tree goes first, so that the log read next also holds what its destruction
        // reported.
        root.reset();
        const QStringList warnings = warningsIn(log);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

HALVERN_TEST(ProviderViewsTest)
#include "ProviderViewsTest.moc"
