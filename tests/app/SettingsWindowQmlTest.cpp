/*
 * Drives the real QML windows from C++ and checks both what they show and what they write to
 * models and stored defaults. Each test builds its models on an in-memory store, creates a window
 * from a short QML text, finds items by object name and triggers them by signal, key or mouse.
 * State set directly in C++ is compared at once, while what QML loads or animates is polled with
 * the QTRY macros. Each test ends by destroying its windows and then reading the captured log, so
 * warnings raised during teardown count as well.
 */
#include "CardKeys.h"
#include "TestRegistry.h"

#include "../model/StoreFixture.h"
#include "../settings/FakeUpdaterBackend.h"
#include "QuickItems.h"
#include "app/navigation/MacCommands.h"
#include "app/window/MainWindowModel.h"
#include "model/account/AccountStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/LogCapture.h"
#include "settings/window/AppUpdater.h"
#include "settings/window/MacSettingsModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// Renders the window to a PNG when HALVERN_SCREENSHOT_DIR names a folder (for review).
void shot(QQuickWindow *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
    // The wait runs with or without a folder, so a run that takes pictures gives the window the
    // same settling time as one that does not.
    QTest::qWait(150);
    if (!folder.isEmpty())
        window->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A QML object made from text in an engine that finds the application's modules.
std::unique_ptr<QObject> create(QQmlEngine &engine, const QByteArray &qml, const QVariantMap &properties)
{
    // Modules built with Qt's CMake functions are commonly placed under this resource path, so
    // import Halvern.App is looked up there.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // The QML comes from the text; the URL only names it in messages and serves as the base for
    // relative paths.
    component.setData(qml, QUrl(QStringLiteral("qrc:/test/Screen.qml")));
    // A text that does not compile gives null after its errors are logged, so callers check the
    // result before they use it.
    if (component.isError()) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    // Initial properties are set before creation completes, which a required property needs. The
    // caller owns the created object.
    return std::unique_ptr<QObject>(component.createWithInitialProperties(properties));
}

// Searches the QObject tree first and, for a window, the tree of visual items next. An item made
// by a delegate may have a visual parent without being a QObject descendant of the root, so the
// first search alone can miss it. Gives null when neither finds the name.
QObject *findObject(QObject *root, const QString &name)
{
    if (auto *found = root->findChild<QObject *>(name))
        return found;
    if (auto *window = qobject_cast<QQuickWindow *>(root))
        return findItem(window->contentItem(), name);
    return nullptr;
}

} // namespace

// The settings window on each pane, its search, and the menu bar and shortcuts of a main window,
// all offscreen; any QML warning fails.
class SettingsWindowQmlTest : public QObject {
    Q_OBJECT
private slots:
    // Both steps run before each test. The language is pinned to English because titles and labels
    // such as "No Results" and "Hide Sidebar" are compared as text.
    void init()
    {
        UserDefaults::standard().removeAll();
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en"));
    }

    void opensOnEachPaneAndSearches()
    {
        // Declared before the engine and the models, so it is still capturing while they are torn
        // down.
        LogCapture log;
        auto container = ModelContainer::inMemory(storeSchema());
        // One saved conversation, which the general pane has to count as "1" further down.
        container->mainContext()->insert(newConversation(QStringLiteral("Kept")));
        QVERIFY(container->mainContext()->save());
        AppUpdater updater(std::make_unique<FakeUpdaterBackend>());
        // The model gets its context through a function that shares ownership of the container.
        // The updater is passed by name and declared first, so it outlives the model.
        MacSettingsModel model(UserDefaults::standard(), [container] { return container->mainContext(); }, updater);
        // An unknown stored pane opens the general pane and stays stored as it was.
        UserDefaults::standard().setString(QStringLiteral("mac.settings.tab"), QStringLiteral("Usage"));

        // Declared after the model, so it is destroyed before it, and root in turn goes before the
        // engine. QML bindings thus never outlive the objects they read.
        QQmlEngine engine;
        auto root = create(engine, "import Halvern.App\nSettingsWindow { visible: true }",
                      {{QStringLiteral("model"), QVariant::fromValue(&model)}});
        QVERIFY(root);
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *content = findObject(root.get(), QStringLiteral("paneContent"));
        QVERIFY(content);
        // Read anew at each use, because a switch of pane replaces the item and a kept pointer
        // could dangle. It may be null until a pane has loaded.
        const auto paneItem = [&] { return content->property("item").value<QQuickItem *>(); };
        QTRY_VERIFY(paneItem());
        QCOMPARE(paneItem()->objectName(), QStringLiteral("generalSettingsPane"));
        QCOMPARE(window->title(), QStringLiteral("General"));
        // The pane's own name is "usage" in lower case, so the capital alone makes this value
        // unknown.
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("mac.settings.tab")), std::optional<QString>("Usage"));
        // The sidebar marks the pane that is shown, not the value that is stored.
        QVERIFY(findItem(window->contentItem(), QStringLiteral("settingsPane_general"))->property("highlighted").toBool());
        auto *chats = findItem(window->contentItem(), QStringLiteral("conversationCountRow"));
        QVERIFY(chats);
        QCOMPARE(chats->property("value").toString(), QStringLiteral("1"));
        shot(window, QStringLiteral("settings-general"));

        // The window starts on general and the list ends with it, so each pick is a real change of
        // pane.
        const QList<QPair<QString, QString>> panes{{"account", "accountPane"},         {"usage", "usagePane"},
                                                   {"providers", "providerListView"}, {"skills", "skillsSettingsPane"},
                                                   {"mcp", "mcpSettingsPane"},        {"general", "generalSettingsPane"}};
        for (const auto &[pane, objectName] : panes) {
            // Picking a row stores its pane, and the window follows the key.
            auto *row = findItem(window->contentItem(), QStringLiteral("settingsPane_") + pane);
            QVERIFY2(row, qPrintable(pane));
            // Emits the row's signal by name without a pointer event, so the row's place on screen
            // does not matter.
            QMetaObject::invokeMethod(row, "clicked");
            // The stored key changes within the click itself, while the pane that follows it is
            // waited for below.
            QCOMPARE(UserDefaults::standard().string(QStringLiteral("mac.settings.tab")), std::optional<QString>(pane));
            QTRY_VERIFY(paneItem() && paneItem()->objectName() == objectName);
            QCOMPARE(window->title(), model.detailTitle());
            // Gives the new pane some event loop time before the next switch, so its late warnings
            // still reach the log.
            QTest::qWait(50);
        }
        // A write from elsewhere switches the open window at once.
        UserDefaults::standard().setString(QStringLiteral("mac.settings.tab"), QStringLiteral("usage"));
        QTRY_COMPARE(paneItem()->objectName(), QStringLiteral("usagePane"));
        QCOMPARE(findItem(paneItem(), QStringLiteral("pageTitle"))->property("text").toString(),
                 QStringLiteral("Usage"));

        // Search: a query that matches nothing empties the sidebar; the pane stays.
        auto *field = findItem(window->contentItem(), QStringLiteral("settingsSearch"));
        QVERIFY(field);
        // Setting the text from code does not emit textEdited, which Qt keeps for edits by the
        // user, so the next line emits it by hand.
        field->setProperty("text", QStringLiteral("zzz"));
        QMetaObject::invokeMethod(field, "textEdited");
        QCOMPARE(model.query(), QStringLiteral("zzz"));
        // With no match the section headings go too, not just the rows under them.
        QTRY_VERIFY(!findItem(window->contentItem(), QStringLiteral("sectionHeader")));
        QVERIFY(!findItem(window->contentItem(), QStringLiteral("settingsPane_usage")));
        // The pointer is used again after the next search, which relies on this label being hidden
        // and not destroyed when results return.
        auto *noResults = findItem(window->contentItem(), QStringLiteral("settingsNoResults"));
        QVERIFY(noResults && noResults->isVisible());
        QCOMPARE(noResults->property("text").toString(), QStringLiteral("No Results"));
        // Searching filters the sidebar only; the selected pane keeps its place even when its own
        // row is filtered out.
        QCOMPARE(paneItem()->objectName(), QStringLiteral("usagePane"));
        shot(window, QStringLiteral("settings-search-no-match"));
        // The trailing space does not stop the query from matching the mcp pane.
        field->setProperty("text", QStringLiteral("mcp "));
        QMetaObject::invokeMethod(field, "textEdited");
        QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("settingsPane_mcp")));
        QVERIFY(!findItem(window->contentItem(), QStringLiteral("settingsPane_general")));
        QVERIFY(!noResults->isVisible());
        // A setting's label finds the pane that holds it.
        field->setProperty("text", QStringLiteral("font"));
        QMetaObject::invokeMethod(field, "textEdited");
        QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("settingsPane_general")));
        QVERIFY(!findItem(window->contentItem(), QStringLiteral("settingsPane_mcp")));

        // Destroys the window before the log is read, so that warnings from its teardown are
        // included.
        root.reset();
        const QStringList warnings = warningsIn(log);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // Follows the general pane's page stack, where depth 1 is the pane's root and 2 a pushed page,
    // and then clears the conversations through the confirmation.
    void generalPanePushesPagesAndClears()
    {
        LogCapture log;
        auto container = ModelContainer::inMemory(storeSchema());
        container->mainContext()->insert(newConversation(QStringLiteral("Gone")));
        QVERIFY(container->mainContext()->save());
        AppUpdater updater(std::make_unique<FakeUpdaterBackend>());
        MacSettingsModel model(UserDefaults::standard(), [container] { return container->mainContext(); }, updater);
        QQmlEngine engine;
        auto root = create(engine, "import Halvern.App\nSettingsWindow { visible: true }",
                           {{QStringLiteral("model"), QVariant::fromValue(&model)}});
        QVERIFY(root);
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *stack = findItem(window->contentItem(), QStringLiteral("generalStack"));
        QTRY_VERIFY(stack);
        // Each row pushes one page and Back pops it, so each round starts at depth 1 again. Items
        // are looked up anew in each round, as a pushed page brings its own back button.
        for (const char *row : {"languageRow", "fontRow", "personasRow", "privacyRow"}) {
            QMetaObject::invokeMethod(findItem(window->contentItem(), QString::fromLatin1(row)), "clicked");
            QTRY_COMPARE(stack->property("depth").toInt(), 2);
            QMetaObject::invokeMethod(findItem(window->contentItem(), QStringLiteral("backButton")), "clicked");
            QTRY_COMPARE(stack->property("depth").toInt(), 1);
        }
        // Switching away while a page is pushed returns to the new pane's root.
        QMetaObject::invokeMethod(findItem(window->contentItem(), QStringLiteral("fontRow")), "clicked");
        QTRY_COMPARE(stack->property("depth").toInt(), 2);
        // Both switches happen in a row without returning to the event loop, and the font page
        // must still be gone afterwards.
        model.select(QStringLiteral("mcp"));
        model.select(QStringLiteral("general"));
        // The stack is searched for again, since leaving the pane may have destroyed the one found
        // earlier.
        QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("generalStack")));
        QCOMPARE(findItem(window->contentItem(), QStringLiteral("generalStack"))->property("depth").toInt(), 1);

        QMetaObject::invokeMethod(findItem(window->contentItem(), QStringLiteral("clearButton")), "clicked");
        auto *confirm = findItem(window->contentItem(), QStringLiteral("confirmClearButton"));
        QTRY_VERIFY(confirm && confirm->isVisible());
        // Return takes the highlighted Clear.
        test::pressReturn(*window);
        // The count falls from the one conversation inserted above to 0 in the window that is
        // already open, without switching panes.
        QTRY_COMPARE(findItem(window->contentItem(), QStringLiteral("conversationCountRow"))->property("value").toString(),
                     QStringLiteral("0"));
        root.reset();
        const QStringList warnings = warningsIn(log);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // Runs one main window through its menus and shortcuts, then puts a settings window in front
    // to see which commands remain. The parts build on each other: opening the menus creates the
    // entries that are triggered later, and the state those entries leave is what the shortcuts
    // then change.
    void menuItemsAndShortcutsDriveTheMainWindow()
    {
        LogCapture log;
        auto container = ModelContainer::inMemory(storeSchema());
        AccountStore account{UserDefaults::standard()};
        MainWindowModel mainModel(account, container->mainContext(), UserDefaults::standard());
        // Shared by the whole process. The menu bar and the shortcuts are given no model in the
        // QML below, so the commands are how they reach the main window.
        MacCommands &commands = MacCommands::shared();

        QQmlEngine engine;
        // Only the root view is handed the model. It arrives as a required property, so creation
        // depends on the initial property passed at the end.
        auto root = create(engine,
                           "import QtQuick\nimport QtQuick.Controls\nimport Halvern.App\n"
                           "ApplicationWindow { width: 1000; height: 700; visible: true\n"
                           "  required property MainWindowModel mainModel\n"
                           "  menuBar: MacMenuBar {}\n"
                           "  MacCommandShortcuts {}\n"
                           "  MacRootView { anchors.fill: parent; model: mainModel }\n"
                           "}",
                           {{QStringLiteral("mainModel"), QVariant::fromValue(&mainModel)}});
        QVERIFY(root);
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        // The main window's commands depend on it being the active window, so the test waits for
        // that before it reads them.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY(commands.item(QStringLiteral("sidebar"))->enabled);

        // A menu's entries are made when it first opens.
        QVERIFY(!findObject(root.get(), QStringLiteral("menu.sidebar")));

        // Each open menu is wide enough for every title beside its shortcut.
        for (const QString &name : {QStringLiteral("applicationMenu"), QStringLiteral("fileMenu"), QStringLiteral("viewMenu")}) {
            // Found by name even while closed, although the entries inside it do not exist yet.
            QObject *menu = findObject(root.get(), name);
            QVERIFY(menu);
            QMetaObject::invokeMethod(menu, "open");
            QTRY_VERIFY(menu->property("opened").toBool());
            // Counted so that the loop cannot pass merely because no title was found.
            int titles = 0;
            for (QObject *title : menu->findChildren<QObject *>(QStringLiteral("titleText"))) {
                ++titles;
                QVERIFY2(!title->property("truncated").toBool(), qPrintable(title->property("text").toString()));
            }
            QVERIFY(titles > 0);
            QMetaObject::invokeMethod(menu, "close");
            // Waits until the menu has left the screen, so that two menus are never open at once.
            QTRY_VERIFY(!menu->property("visible").toBool());
        }

        // A title of the bar clicked open and its menu closed by Escape is lit no longer.
        {
            // The bar's titles have no object name to search for here, so the right one is
            // recognised by the menu it carries. Matching the class by its name avoids including
            // Qt's private headers.
            QQuickItem *fileTitle = nullptr;
            for (QQuickItem *item : allItems(window->contentItem()))
                if (item->inherits("QQuickMenuBarItem") && item->property("menu").value<QObject *>() == findObject(root.get(), QStringLiteral("fileMenu")))
                    fileTitle = item;
            QVERIFY(fileTitle);
            // A real click at the centre of the title, in window coordinates. It leaves the
            // pointer resting on the title, which emitting a signal would not do.
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                              fileTitle->mapToScene(QPointF(fileTitle->width() / 2, fileTitle->height() / 2)).toPoint());
            QObject *fileMenu = findObject(root.get(), QStringLiteral("fileMenu"));
            QTRY_VERIFY(fileMenu->property("opened").toBool());
            QVERIFY(fileTitle->property("highlighted").toBool());
            // Escape with the pointer still on the title, which then moves away.
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY(!fileMenu->property("visible").toBool());
            // A point in the middle of the 1000 by 700 window, well away from the menu bar, so
            // hovering can no longer light the title.
            QTest::mouseMove(window, QPoint(500, 400));
            QTRY_VERIFY(!fileTitle->property("highlighted").toBool());
        }

        // Menu items, as the user picks them.
        auto *sidebarItem = findObject(root.get(), QStringLiteral("menu.sidebar"));
        // Exists by now because the loop above has opened the menus; before that the same lookup
        // gave null.
        QVERIFY(sidebarItem);
        QCOMPARE(sidebarItem->property("text").toString(), QStringLiteral("Hide Sidebar"));
        QMetaObject::invokeMethod(sidebarItem, "triggered");
        QVERIFY(!mainModel.sidebarVisible());
        // The entry names what it will do next, so its text turns over with the sidebar's state.
        QCOMPARE(sidebarItem->property("text").toString(), QStringLiteral("Show Sidebar"));
        QMetaObject::invokeMethod(findObject(root.get(), QStringLiteral("menu.images")), "triggered");
        QCOMPARE(mainModel.selectionKind(), QStringLiteral("image"));
        auto *codeMode = findObject(root.get(), QStringLiteral("menu.mode.code"));
        QMetaObject::invokeMethod(codeMode, "triggered");
        QCOMPARE(mainModel.chatModeRaw(), QStringLiteral("code"));
        // The tick follows the mode held by the model.
        QVERIFY(codeMode->property("checked").toBool());
        // The lit mode chosen again stays lit.
        QMetaObject::invokeMethod(codeMode, "toggle");
        // A click on a checkable entry flips its tick first and triggers it afterwards, which
        // these two calls repeat. The mode is already code and does not change, so the entry has
        // to restore its tick itself.
        QMetaObject::invokeMethod(codeMode, "triggered");
        QVERIFY(codeMode->property("checked").toBool());
        QCOMPARE(mainModel.chatModeRaw(), QStringLiteral("code"));
        QVERIFY(!findObject(root.get(), QStringLiteral("menu.checkForUpdates"))->property("enabled").toBool());
        // Without a self-update the open menu does not show the entry at all, rather than greyed.
        {
            // Visibility is read with the menu open, because an item inside a hidden parent
            // reports itself as not visible in any case. The settings entry, which has to be
            // visible, shows that the reading means something.
            QObject *applicationMenu = findObject(root.get(), QStringLiteral("applicationMenu"));
            QMetaObject::invokeMethod(applicationMenu, "open");
            QTRY_VERIFY(applicationMenu->property("opened").toBool());
            QVERIFY(findObject(root.get(), QStringLiteral("menu.settings"))->property("visible").toBool());
            QVERIFY(!findObject(root.get(), QStringLiteral("menu.checkForUpdates"))->property("visible").toBool());
            QMetaObject::invokeMethod(applicationMenu, "close");
            QTRY_VERIFY(!applicationMenu->property("visible").toBool());
        }
        QCOMPARE(findObject(root.get(), QStringLiteral("menu.quit"))->property("shortcutText").toString(), QStringLiteral("Ctrl+Q"));
        QVERIFY(!findObject(root.get(), QStringLiteral("menu.exportAll"))->property("enabled").toBool());

        // Shortcuts on the focused main window.
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        // The menu entry above hid the sidebar, so Ctrl+Alt+S has to bring it back.
        QTRY_VERIFY(mainModel.sidebarVisible());
        QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
        // The mode was left at code, so chat proves that the key took effect.
        QTRY_COMPARE(mainModel.chatModeRaw(), QStringLiteral("chat"));
        QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
        // The selection was image until here; Ctrl+3 moves it to video, and Ctrl+N then moves it
        // on to a conversation.
        QTRY_COMPARE(mainModel.selectionKind(), QStringLiteral("video"));
        QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(mainModel.selectionKind(), QStringLiteral("conversation"));

        // From the settings window the main window's actions are absent: Ctrl+N asks for it.
        AppUpdater updater(std::make_unique<FakeUpdaterBackend>());
        // The settings window gets its own model but shares the defaults and the container with
        // the main window.
        MacSettingsModel settingsModel(UserDefaults::standard(), [container] { return container->mainContext(); },
                                       updater);
        // Made in the same engine while the main window stays open, so only the focus decides
        // which commands are enabled.
        auto settings = create(engine, "import Halvern.App\nSettingsWindow { visible: true }",
                               {{QStringLiteral("model"), QVariant::fromValue(&settingsModel)}});
        QVERIFY(settings);
        auto *settingsWindow = qobject_cast<QQuickWindow *>(settings.get());
        settingsWindow->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(settingsWindow));
        // The main window still exists; losing the focus is enough to disable its sidebar command.
        QTRY_VERIFY(!commands.item(QStringLiteral("sidebar"))->enabled);
        // With the main window's actions absent, Ctrl+N ends in a single request to open that
        // window. The spy counts requests from here on only.
        QSignalSpy openMain(&commands, &MacCommands::openMainWindowRequested);
        QTest::keyClick(settingsWindow, Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(openMain.count(), 1);
        QTest::keyClick(settingsWindow, Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
        // This shortcut still works from the settings window, as it goes through a stored value
        // and not through the main window's actions. init() emptied the defaults, so a plain false
        // has to have been written since.
        QCOMPARE(UserDefaults::standard().boolean(QStringLiteral("mac.codePanel.visible")), std::optional<bool>(false));

        // Both windows are destroyed while the engine and their models are still alive, and the
        // log is read after that.
        settings.reset();
        root.reset();
        const QStringList warnings = warningsIn(log);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

// The moc output follows the class, as a Q_OBJECT class declared in a .cpp file needs.
HALVERN_TEST(SettingsWindowQmlTest)
#include "SettingsWindowQmlTest.moc"
