/*
 * Checks the menu command table of MacCommands against fakes that publish what a main window and a
 * roleplay library would. The fakes hand over closures that append to a string list, so a test can
 * compare titles and enabled states first, then trigger items and compare the calls that arrived.
 * Published values are tied to an owner QObject and are withdrawn when it is destroyed. The stored
 * mode, panel and settings tab live in the shared standard defaults, which are emptied before each
 * test. The last test swaps the fakes for a real MainWindowModel and drives it through focus, loss
 * of focus and destruction.
 */
#include "TestRegistry.h"

#include "../model/StoreFixture.h"
#include "../settings/FakeUpdaterBackend.h"
#include "app/navigation/MacCommands.h"
#include "app/window/MainWindowModel.h"
#include "model/account/AccountStore.h"
#include "platform/defaults/UserDefaults.h"
#include "settings/window/AppUpdater.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// What a test window publishes, and what its closures were asked to do.
struct FakeWindow {
    // Its address is the key under which the actions are published. When this object dies, the
    // commands drop the actions, which aClosedWindowIsNeverCalled relies on.
    QObject owner;
    // The closures stored here capture this, so a FakeWindow must stay at one address while it is
    // published. The QObject member already rules out copying it.
    MacWindowActions actions;
    QStringList calls;

    // The defaults describe a signed-out chat window with its sidebar showing.
    explicit FakeWindow(bool roleplay = false, bool creators = false, bool sidebarVisible = true)
    {
        actions.newConversation = [this] { calls << "newConversation"; };
        actions.isRoleplay = roleplay;
        // Without creators the two closures stay unset, and that alone is what turns the group and
        // character items off. There is no separate enabled flag to keep in step.
        if (creators) {
            actions.newCharacter = [this] { calls << "newCharacter"; };
            actions.newGroupChat = [this] { calls << "newGroupChat"; };
        }
        actions.isSidebarVisible = sidebarVisible;
        actions.toggleSidebar = [this] { calls << "toggleSidebar"; };
        // The raw kind goes into the log, so triggering "images" is recorded as "navigate:image"
        // and "videos" as "navigate:video".
        actions.navigate = [this](const MacDestination &d) { calls << "navigate:" + rawValue(d.kind()); };
    }
    void publish(MacCommands &commands)
    {
        // A closure that returns the actions is published rather than the actions themselves, so
        // the commands ask the window for its values.
        commands.publishWindowActions(&owner, [this] { return actions; });
    }
};

// Works like FakeWindow for the library page: an owner that bounds the lifetime, closures that log
// their calls, and an unset closure for an item that must be off.
struct FakeLibrary {
    QObject owner;
    RoleplayLibraryCommands commands;
    QStringList calls;

    explicit FakeLibrary(bool canExport)
    {
        commands.importRoles = [this] { calls << "importRoles"; };
        // Stands for a library holding just built-in characters when false: importing stays
        // possible while there is nothing to export.
        if (canExport)
            commands.exportAll = [this] { calls << "exportAll"; };
    }
};

// "title|enabled" of every item that depends on the published values, in menu order.
QStringList states(const MacCommands &commands)
{
    QStringList out;
    // The order here must match the expected lists in itemsByState_data, because the comparison is
    // by position.
    for (const char *id : {"newItem", "newGroup", "newCharacter", "importRoles", "exportAll", "sidebar", "images",
                           "videos", "library"}) {
        // The result is dereferenced without a check, so every id in the list above has to exist
        // in the command table.
        const auto item = commands.item(QString::fromLatin1(id));
        out << item->titleKey + (item->enabled ? "|on" : "|off");
    }
    return out;
}

} // namespace

// Each test builds its own MacCommands on the stack from m_updater, so the commands are gone
// before the next init() replaces the updater they were given.
class MacCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppUpdater> m_updater;
    // Observes the backend that m_updater owns. It is valid until init() replaces the updater, and
    // must not be deleted here.
    FakeUpdaterBackend *m_backend = nullptr;

private slots:
    void init()
    {
        // The standard defaults are shared by the whole process. A mode left over from another
        // test would light a different toggle and change the titles.
        UserDefaults::standard().removeAll();
        auto backend = std::make_unique<FakeUpdaterBackend>();
        // The pointer has to be taken before the move, since backend is null afterwards.
        m_backend = backend.get();
        m_updater = std::make_unique<AppUpdater>(std::move(backend));
    }

    void itemsByState_data()
    {
        QTest::addColumn<int>("window");  // 0 none, 1 chat, 2 roleplay signed out, 3 roleplay signed in, 4 sidebar hidden
        QTest::addColumn<int>("library"); // 0 none, 1 built-in only, 2 with own characters
        QTest::addColumn<QStringList>("expected");
        // Without a window the new-chat item stays on, because it can still ask for a main window
        // to be opened. The sidebar item is off but keeps its "hide" title.
        QTest::newRow("no main window")
            << 0 << 0
            << QStringList{"chats.new|on", "roleplay.new.group|off", "roleplay.library.newCharacter|off",
                           "roleplay.import.menu|off", "roleplay.export.all|off", "mac.sidebar.hide|off",
                           "tab.images|off", "tab.videos|off", "tab.library|off"};
        QTest::newRow("chat window")
            << 1 << 0
            << QStringList{"chats.new|on", "roleplay.new.group|off", "roleplay.library.newCharacter|off",
                           "roleplay.import.menu|off", "roleplay.export.all|off", "mac.sidebar.hide|on",
                           "tab.images|on", "tab.videos|on", "tab.library|on"};
        // The story title follows from isRoleplay alone, while the group and character items also
        // need the creator closures.
        QTest::newRow("roleplay signed out")
            << 2 << 0
            << QStringList{"roleplay.new.story|on", "roleplay.new.group|off", "roleplay.library.newCharacter|off",
                           "roleplay.import.menu|off", "roleplay.export.all|off", "mac.sidebar.hide|on",
                           "tab.images|on", "tab.videos|on", "tab.library|on"};
        QTest::newRow("roleplay signed in")
            << 3 << 0
            << QStringList{"roleplay.new.story|on", "roleplay.new.group|on", "roleplay.library.newCharacter|on",
                           "roleplay.import.menu|off", "roleplay.export.all|off", "mac.sidebar.hide|on",
                           "tab.images|on", "tab.videos|on", "tab.library|on"};
        // This row differs from the plain chat window in one place, the sidebar title, which turns
        // from hide to show.
        QTest::newRow("sidebar hidden")
            << 4 << 0
            << QStringList{"chats.new|on", "roleplay.new.group|off", "roleplay.library.newCharacter|off",
                           "roleplay.import.menu|off", "roleplay.export.all|off", "mac.sidebar.show|on",
                           "tab.images|on", "tab.videos|on", "tab.library|on"};
        QTest::newRow("library with built-in characters only")
            << 3 << 1
            << QStringList{"roleplay.new.story|on", "roleplay.new.group|on", "roleplay.library.newCharacter|on",
                           "roleplay.import.menu|on", "roleplay.export.all|off", "mac.sidebar.hide|on",
                           "tab.images|on", "tab.videos|on", "tab.library|on"};
        QTest::newRow("library with own characters")
            << 3 << 2
            << QStringList{"roleplay.new.story|on", "roleplay.new.group|on", "roleplay.library.newCharacter|on",
                           "roleplay.import.menu|on", "roleplay.export.all|on", "mac.sidebar.hide|on",
                           "tab.images|on", "tab.videos|on", "tab.library|on"};
    }
    void itemsByState()
    {
        QFETCH(int, window);
        QFETCH(int, library);
        QFETCH(QStringList, expected);
        MacCommands commands(UserDefaults::standard(), *m_updater);
        std::unique_ptr<FakeWindow> fake;
        if (window > 0) {
            // Maps the row number to the three flags: 2 gives roleplay without creators, 3 gives
            // roleplay with creators, and 4 gives a chat window whose sidebar is hidden.
            fake = std::make_unique<FakeWindow>(window == 2 || window == 3, window == 3, window != 4);
            fake->publish(commands);
        }
        std::unique_ptr<FakeLibrary> shelf;
        if (library > 0) {
            shelf = std::make_unique<FakeLibrary>(library == 2);
            // The closure holds a plain pointer to the shelf. Both fakes are declared after
            // commands, so they are destroyed first and their owners withdraw what they published
            // while commands still exists.
            commands.publishLibraryCommands(&shelf->owner, [lib = shelf.get()] { return lib->commands; });
        }
        QCOMPARE(states(commands), expected);

        // Every enabled item reaches its closure; disabled ones do nothing.
        QSignalSpy openMain(&commands, &MacCommands::openMainWindowRequested);
        // Disabled items are triggered too, on purpose. The expected logs below follow the order
        // of this list, so changing it means changing them.
        for (const char *id : {"newItem", "newGroup", "newCharacter", "sidebar", "images", "videos", "library",
                               "importRoles", "exportAll"})
            commands.trigger(QString::fromLatin1(id));
        QStringList expectedCalls;
        if (fake) {
            expectedCalls << "newConversation";
            // Row 3 is the one window with creators. In the other rows the same two triggers must
            // leave no trace in the log.
            if (window == 3)
                expectedCalls << "newGroupChat" << "newCharacter";
            expectedCalls << "toggleSidebar" << "navigate:image" << "navigate:video" << "navigate:library";
        }
        QCOMPARE(fake ? fake->calls : QStringList(), expectedCalls);
        // With no window, newItem is the one trigger that asks for a main window, so the count is
        // 1. With a window its closure runs instead and the count stays 0.
        QCOMPARE(openMain.count(), fake ? 0 : 1);
        QStringList libraryCalls;
        if (library > 0)
            libraryCalls << "importRoles";
        if (library == 2)
            libraryCalls << "exportAll";
        QCOMPARE(shelf ? shelf->calls : QStringList(), libraryCalls);
    }

    void shortcutsOfEveryItem()
    {
        MacCommands commands(UserDefaults::standard(), *m_updater);
        QMap<QString, QString> shortcuts;
        for (const auto &item : commands.itemList())
            shortcuts.insert(item.id, item.shortcut);
        // Comparing whole maps also catches an item that was added or removed, not just a changed
        // shortcut.
        const QMap<QString, QString> expected{
            {"checkForUpdates", ""},     {"usage", ""},          {"newItem", "Ctrl+N"},
            {"newGroup", "Ctrl+Shift+N"}, {"newCharacter", "Ctrl+Alt+N"}, {"importRoles", "Ctrl+Shift+I"},
            {"exportAll", "Ctrl+Shift+E"}, {"sidebar", "Ctrl+Alt+S"}, {"mode.chat", "Ctrl+Alt+1"},
            {"mode.code", "Ctrl+Alt+2"},  {"mode.roleplay", "Ctrl+Alt+3"}, {"images", "Ctrl+2"},
            {"videos", "Ctrl+3"},         {"library", "Ctrl+4"},   {"codePanel", "Ctrl+Alt+0"}};
        QCOMPARE(shortcuts, expected);
        QVERIFY(!shortcuts.values().contains(QStringLiteral("Ctrl+1")));
        // Of the 15 items above, checkForUpdates and usage have no shortcut, which leaves 13.
        QCOMPARE(commands.shortcutItems().size(), 13);
    }

    void modeTogglesKeepExactlyOneModeOn()
    {
        MacCommands commands(UserDefaults::standard(), *m_updater);
        // Looks the items up again on each call, so it reports the state after the latest trigger
        // or write. A list rather than one id lets it show zero or several lit toggles.
        const auto checked = [&] {
            QStringList on;
            for (const char *id : {"mode.chat", "mode.code", "mode.roleplay"})
                if (commands.item(QString::fromLatin1(id))->checked)
                    on << QString::fromLatin1(id);
            return on;
        };
        QCOMPARE(checked(), QStringList{"mode.chat"});
        QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::changed);
        // The lit toggle chosen again changes nothing.
        commands.trigger(QStringLiteral("mode.chat"));
        QCOMPARE(writes.count(), 0);
        // Chat was lit with nothing stored, so it is the default. Choosing it must not turn that
        // default into a stored value.
        QVERIFY(!UserDefaults::standard().contains(QStringLiteral("mac.chatMode")));
        commands.trigger(QStringLiteral("mode.roleplay"));
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("mac.chatMode")), std::optional<QString>("roleplay"));
        QCOMPARE(checked(), QStringList{"mode.roleplay"});
        // A stored mode that names nothing lights no toggle; choosing one repairs it.
        UserDefaults::standard().setString(QStringLiteral("mac.chatMode"), QStringLiteral("Chat"));
        // The stored names are matched by case: "Chat" is not "chat", and it does not fall back to
        // the default the way a missing value does.
        QCOMPARE(checked(), QStringList{});
        commands.trigger(QStringLiteral("mode.code"));
        QCOMPARE(checked(), QStringList{"mode.code"});
    }

    void codePanelAndUsageWorkWithoutAWindow()
    {
        MacCommands commands(UserDefaults::standard(), *m_updater);
        // Nothing is stored yet, so the panel counts as visible by default and the first trigger
        // writes false.
        QVERIFY(commands.item(QStringLiteral("codePanel"))->checked);
        commands.trigger(QStringLiteral("codePanel"));
        QCOMPARE(UserDefaults::standard().boolean(QStringLiteral("mac.codePanel.visible")), std::optional<bool>(false));
        QVERIFY(!commands.item(QStringLiteral("codePanel"))->checked);

        // A different tab is stored first, so the check below proves that the usage item
        // overwrites it before settings open.
        UserDefaults::standard().setString(QStringLiteral("mac.settings.tab"), QStringLiteral("mcp"));
        QSignalSpy openSettings(&commands, &MacCommands::openSettingsRequested);
        QVERIFY(commands.item(QStringLiteral("usage"))->enabled);
        commands.trigger(QStringLiteral("usage"));
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("mac.settings.tab")), std::optional<QString>("usage"));
        QCOMPARE(openSettings.count(), 1);
    }

    void updateItemFollowsTheUpdater()
    {
        MacCommands commands(UserDefaults::standard(), *m_updater);
        QVERIFY(!commands.item(QStringLiteral("checkForUpdates"))->enabled);
        QCOMPARE(commands.item(QStringLiteral("checkForUpdates"))->titleKey, QStringLiteral("update.check"));
        commands.trigger(QStringLiteral("checkForUpdates"));
        // A trigger on a disabled item must stop in the commands and not reach the backend.
        QCOMPARE(m_backend->checks, 0);
        QSignalSpy changed(&commands, &MacCommands::itemsChanged);
        // The change travels from the backend through the updater to the commands, which announce
        // it once. No new MacCommands is needed.
        m_backend->setCanCheck(true);
        QCOMPARE(changed.count(), 1);
        QVERIFY(commands.item(QStringLiteral("checkForUpdates"))->enabled);
        commands.trigger(QStringLiteral("checkForUpdates"));
        QCOMPARE(m_backend->checks, 1);
    }

    void aClosedWindowIsNeverCalled()
    {
        MacCommands commands(UserDefaults::standard(), *m_updater);
        QStringList calls;
        {
            auto fake = std::make_unique<FakeWindow>();
            fake->publish(commands);
            QVERIFY(commands.item(QStringLiteral("sidebar"))->enabled);
            QSignalSpy changed(&commands, &MacCommands::itemsChanged);
            // Destroys the owner while its actions are still published. The closures point into
            // the freed fake, so the commands must let go of them now.
            fake.reset();
            QVERIFY(changed.count() >= 1);
        }
        QVERIFY(!commands.item(QStringLiteral("sidebar"))->enabled);
        QSignalSpy openMain(&commands, &MacCommands::openMainWindowRequested);
        // Leaves out the items that work without a window by writing defaults or opening settings.
        // Of the rest, newItem alone may have an effect, the request for a main window.
        for (const auto &item : commands.itemList())
            if (!item.id.startsWith(QLatin1String("mode.")) && item.id != QLatin1String("codePanel")
                && item.id != QLatin1String("usage"))
                commands.trigger(item.id);
        QCOMPARE(openMain.count(), 1);
    }

    void theFocusedMainWindowPublishesItsActions()
    {
        auto container = ModelContainer::inMemory(storeSchema());
        AccountStore account{UserDefaults::standard()};
        MacCommands commands(UserDefaults::standard(), *m_updater);
        auto window = std::make_unique<MainWindowModel>(account, container->mainContext(), UserDefaults::standard());
        window->setCommands(&commands);
        window->appear();
        // Appearing is not enough: the window publishes its actions when it becomes active.
        QVERIFY(!commands.item(QStringLiteral("sidebar"))->enabled);

        window->setWindowActive(true);
        QCOMPARE(commands.item(QStringLiteral("sidebar"))->titleKey, QStringLiteral("mac.sidebar.hide"));
        commands.trigger(QStringLiteral("sidebar"));
        QVERIFY(!window->sidebarVisible());
        // The title follows the model's own state, although the test did not publish anything
        // again after the toggle.
        QCOMPARE(commands.item(QStringLiteral("sidebar"))->titleKey, QStringLiteral("mac.sidebar.show"));

        commands.trigger(QStringLiteral("videos"));
        QCOMPARE(window->selectionKind(), QStringLiteral("video"));

        // Roleplay without a signed-in account: the story title, no creators.
        commands.trigger(QStringLiteral("mode.roleplay"));
        QCOMPARE(commands.item(QStringLiteral("newItem"))->titleKey, QStringLiteral("roleplay.new.story"));
        QVERIFY(!commands.item(QStringLiteral("newCharacter"))->enabled);

        // Losing focus withdraws the actions; Ctrl+N then asks for a main window.
        window->setWindowActive(false);
        QVERIFY(!commands.item(QStringLiteral("images"))->enabled);
        QCOMPARE(commands.item(QStringLiteral("newItem"))->titleKey, QStringLiteral("chats.new"));
        QSignalSpy openMain(&commands, &MacCommands::openMainWindowRequested);
        commands.trigger(QStringLiteral("newItem"));
        QCOMPARE(openMain.count(), 1);

        // A window destroyed while focused leaves nothing behind.
        window->setWindowActive(true);
        window.reset();
        QVERIFY(!commands.item(QStringLiteral("images"))->enabled);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included here as
// well for its slots to be found.
HALVERN_TEST(MacCommandsTest)
#include "MacCommandsTest.moc"
