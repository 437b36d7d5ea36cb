#include "OffscreenQml.h"
#include "QuickItems.h"
#include "CardKeys.h"
#include "TestRegistry.h"

#include "../model/StoreFixture.h"
#include "app/window/ConversationListModel.h"
#include "app/window/MainWindowModel.h"
#include "app/navigation/MacChatMode.h"
#include "chat/controller/ChatView.h"
#include "model/records/MessageRecord.h"
#include "model/account/AccountStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "platform/log/LogCapture.h"
#include "ui/KeyRouter.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

// A main window over a store with one conversation ("Groceries", "milk").
struct OneChatWindow {
    std::shared_ptr<ModelContainer> container = ModelContainer::inMemory(storeSchema());
    AccountStore account{UserDefaults::standard()};
    ConversationRecord *old = [this] {
        auto *conversation = container->mainContext()->insert(newConversation(QStringLiteral("Groceries")));
        container->mainContext()->insert(newMessage(conversation, QStringLiteral("milk")));
        return conversation;
    }();
    MainWindowModel model{account, container->mainContext(), UserDefaults::standard()};

    // Saves the store and shows the main window's content over it.
    bool show(test::OffscreenQml &view)
    {
        return container->mainContext()->save()
               && view.load(QStringLiteral("qrc:/qt/qml/Halvern/App/MacRootView.qml"),
                            {{QStringLiteral("model"), QVariant::fromValue(&model)}}, QSize(1000, 700));
    }
};

// The same with a second conversation ("Trip", "trains").
struct TwoChatWindow : OneChatWindow {
    ConversationRecord *trip = [this] {
        auto *conversation = container->mainContext()->insert(newConversation(QStringLiteral("Trip")));
        container->mainContext()->insert(newMessage(conversation, QStringLiteral("trains")));
        return conversation;
    }();
};

// Drives the main window's layout offscreen: a new chat, then the sidebar's search field.
class MainWindowQmlTest : public QObject {
    Q_OBJECT
private slots:
    // Escape and Return reach the sheets as in the application.
    void initTestCase() { KeyRouter::shared(); }
    void init() { UserDefaults::standard().removeAll(); }

    void newChatAndSearchThroughTheSidebar()
    {
        OneChatWindow f;
        QVERIFY(f.container->mainContext()->save());
        MainWindowModel &model = f.model;

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Halvern/App/MacRootView.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> root(
            component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}}));
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        auto *item = qobject_cast<QQuickItem *>(root.get());
        item->setParentItem(window.contentItem());
        window.resize(1000, 700);
        item->setSize(QSizeF(1000, 700));
        window.show();

        // Appearing opened a blank conversation, which the list leaves out.
        QCOMPARE(model.selectionKind(), QStringLiteral("conversation"));
        auto *list = root->findChild<QObject *>(QStringLiteral("conversationList"));
        QVERIFY(list);
        QTRY_COMPARE(list->property("count").toInt(), 1);
        // The row is made once the split view has given the list its height.
        QQuickItem *row = nullptr;
        QTRY_VERIFY(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, 0)) && row);
        QCOMPARE(row->property("title").toString(), QStringLiteral("Groceries"));
        QCOMPARE(row->property("preview").toString(), QStringLiteral("milk"));

        auto *newChat = root->findChild<QObject *>(QStringLiteral("newChatButton"));
        QVERIFY(newChat);
        const QString blank = model.selectedConversationID();
        QMetaObject::invokeMethod(newChat, "clicked");
        QCOMPARE(model.selectedConversationID(), blank);

        auto *field = root->findChild<QObject *>(QStringLiteral("searchField"));
        QVERIFY(field);
        field->setProperty("text", QStringLiteral("nothing like it"));
        QMetaObject::invokeMethod(field, "textEdited");
        QCOMPARE(model.searchText(), QStringLiteral("nothing like it"));
        auto *noResults = root->findChild<QQuickItem *>(QStringLiteral("noResults"));
        QVERIFY(noResults);
        QTRY_VERIFY(noResults->isVisible());
        auto *clear = root->findChild<QObject *>(QStringLiteral("clearSearch"));
        QMetaObject::invokeMethod(clear, "clicked");
        QVERIFY(!noResults->isVisible());
        QCOMPARE(list->property("count").toInt(), 1);

        // Escape in the field clears the search too.
        field->setProperty("text", QStringLiteral("milk"));
        QMetaObject::invokeMethod(field, "textEdited");
        QCOMPARE(model.searchText(), QStringLiteral("milk"));
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        qobject_cast<QQuickItem *>(field)->forceActiveFocus();
        QTRY_VERIFY(qobject_cast<QQuickItem *>(field)->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(model.searchText(), QString());
        QCOMPARE(field->property("text").toString(), QString());
    }

    // A save that adds a message to a listed conversation updates its row's delegate in place.
    void savedMessageUpdatesTheShownRowInPlace()
    {
        OneChatWindow f;
        QVERIFY(f.container->mainContext()->save());
        MainWindowModel &model = f.model;
        test::OffscreenQml view;
        QVERIFY(view.load(QStringLiteral("qrc:/qt/qml/Halvern/App/MacRootView.qml"),
                          {{QStringLiteral("model"), QVariant::fromValue(&model)}}, QSize(1000, 700)));
        auto *list = test::findItem(view.window.contentItem(), QStringLiteral("conversationList"));
        QVERIFY(list);
        QTRY_COMPARE(list->property("count").toInt(), 1);
        QQuickItem *first = nullptr;
        QTRY_VERIFY((QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0)), first));
        const QPointer<QQuickItem> row(first);
        QCOMPARE(row->property("preview").toString(), QStringLiteral("milk"));

        auto context = f.container->mainContext();
        context->insert(newMessage(f.old, QStringLiteral("bread and eggs"), QDateTime::currentMSecsSinceEpoch()));
        QVERIFY(context->save());
        QTRY_COMPARE(row ? row->property("preview").toString() : QString(), QStringLiteral("bread and eggs"));
        QQuickItem *after = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, after), Q_ARG(int, 0));
        QCOMPARE(after, row.data());
    }

    // The chat list has one context menu for all its rows: a right click opens it for the row
    // under the pointer, and its rename and delete act on that row, whichever row it last was.
    void theRowMenuActsOnTheRowRightClicked()
    {
        TwoChatWindow f;
        MainWindowModel &model = f.model;
        LogCapture log;
        test::OffscreenQml view;
        QVERIFY(f.show(view));
        QQuickItem *content = view.window.contentItem();
        auto *list = test::findItem(content, QStringLiteral("conversationList"));
        QVERIFY(list);
        QTRY_COMPARE(list->property("count").toInt(), 2);
        auto rowAt = [list](int index) {
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
            return row;
        };
        QTRY_VERIFY(rowAt(0) && rowAt(1) && rowAt(1)->height() > 0);
        auto rightClick = [&view](QQuickItem *row) {
            QTest::mouseClick(&view.window, Qt::RightButton, Qt::NoModifier,
                              row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        };
        auto pick = [content](const QString &name) {
            QQuickItem *item = nullptr;
            if (!QTest::qWaitFor([&] { return (item = test::findItem(content, name)) && item->isVisible()
                                              && item->height() > 0; }))
                return false;
            test::clickCentre(item);
            return true;
        };

        const QString second = rowAt(1)->property("conversationID").toString();
        rightClick(rowAt(1));
        QVERIFY(pick(QStringLiteral("renameItem")));
        QTRY_COMPARE(model.renameTargetID(), second);
        QCOMPARE(model.renameText(), rowAt(1)->property("title").toString());
        model.cancelRename();

        const QString first = rowAt(0)->property("conversationID").toString();
        QVERIFY(first != second);
        rightClick(rowAt(0));
        QVERIFY(pick(QStringLiteral("deleteItem")));
        QTRY_COMPARE(model.deleteCandidateID(), first);
        model.cancelDelete();
        // Both right clicks opened the same menu.
        QCOMPARE(view.root->findChildren<QObject *>(QStringLiteral("conversationMenu")).size(), 1);
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // The chat list's two questions are the one confirmation card: Cancel left of the
    // highlighted action, Return takes the action unless the keyboard is on a button, and
    // then presses that button. A rename types its new title first.
    void theChatListsQuestionsAnswerTheKeys_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("focused"); // the button Tab walks onto, or none
        QTest::addColumn<bool>("acted");
        QTest::newRow("Delete Chat?, Return") << "deleteItem" << "deleteChatCancel" << "deleteChatConfirm" << "" << true;
        QTest::newRow("Delete Chat?, on Cancel") << "deleteItem" << "deleteChatCancel" << "deleteChatConfirm"
                                                 << "deleteChatCancel" << false;
        QTest::newRow("Rename Chat, on Cancel") << "renameItem" << "renameCancel" << "renameSave" << "renameCancel" << false;
        QTest::newRow("Rename Chat, on Save") << "renameItem" << "renameCancel" << "renameSave" << "renameSave" << true;
    }
    void theChatListsQuestionsAnswerTheKeys()
    {
        QFETCH(QString, opener);
        QFETCH(QString, cancel);
        QFETCH(QString, action);
        QFETCH(QString, focused);
        QFETCH(bool, acted);
        OneChatWindow f;
        LogCapture log;
        test::OffscreenQml view;
        QVERIFY(f.show(view));
        QQuickItem *content = view.window.contentItem();
        auto *list = test::findItem(content, QStringLiteral("conversationList"));
        QVERIFY(list);
        QTRY_COMPARE(list->property("count").toInt(), 1);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = test::findItem(content, QStringLiteral("conversationRow"), true)) && row->height() > 0);
        QTest::mouseClick(&view.window, Qt::RightButton, Qt::NoModifier,
                          row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QQuickItem *item = nullptr;
        QTRY_VERIFY((item = test::findItem(content, opener, true)) && item->height() > 0);
        test::clickCentre(item);
        QQuickItem *actionButton = nullptr;
        QTRY_VERIFY((actionButton = test::findItem(content, action, true)) && actionButton->width() > 0);
        QTRY_VERIFY2(test::standsLeftOf(view.window, cancel, action), "the action stands left of Cancel");
        const bool renaming = opener == u"renameItem";
        if (renaming) {
            QTRY_VERIFY(test::findItem(content, QStringLiteral("renameField"))->hasActiveFocus());
            QTest::keySequence(&view.window, QKeySequence::SelectAll);
            for (const char c : QByteArray("Weekly shop"))
                QTest::keyClick(&view.window, c);
        }
        if (!focused.isEmpty())
            QVERIFY2(test::tabOnto(view.window, focused), "Tab never reached the button");
        QTest::keyClick(&view.window, Qt::Key_Return);
        QTRY_VERIFY(!test::findItem(content, action, true));
        if (renaming)
            QCOMPARE(f.old->title(), acted ? QStringLiteral("Weekly shop") : QStringLiteral("Groceries"));
        else
            QTRY_COMPARE(list->property("count").toInt(), acted ? 0 : 1);
        QVERIFY(f.model.renameTargetID().isEmpty() && f.model.deleteCandidateID().isEmpty());
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // A screen stands ready out of sight once the window has stood a moment: the conversation
    // chosen next takes it (the press makes no screen), and shows its own messages and draft.
    // Each conversation still gets a screen of its own: the one it leaves goes, a new one stands.
    void theNextConversationsScreenStandsReady()
    {
        TwoChatWindow f;
        MainWindowModel &model = f.model;
        LogCapture log;
        test::OffscreenQml view;
        QVERIFY(f.show(view));
        QObject *host = test::findItem(view.window.contentItem(), QStringLiteral("chatScreenHost"));
        QVERIFY(host);
        auto screen = [host](const char *which) { return qvariant_cast<QQuickItem *>(host->property(which)); };
        QTRY_VERIFY_WITH_TIMEOUT(screen("ready"), 5000);
        const QPointer<QQuickItem> blank = screen("shown");
        QVERIFY(blank);
        const QPointer<QQuickItem> ready = screen("ready");
        QVERIFY(!ready->isVisible());
        QVERIFY(ready != blank);
        // Without a conversation it keeps no mascot (one would doze off and redraw the window).
        QVERIFY(!test::findItem(ready, QStringLiteral("chatMascot")));

        const auto shownText = [](QQuickItem *in, const QString &text) {
            return test::findShownItem(in, QStringLiteral("messageRow_") + text) != nullptr;
        };
        const QString groceries = f.old->id().toString(QUuid::WithoutBraces);
        model.selectConversation(groceries);
        QCOMPARE(screen("shown"), ready.data());
        QVERIFY(ready->isVisible());
        auto *shownView = qvariant_cast<ChatView *>(ready->property("view"));
        QVERIFY(shownView);
        QCOMPARE(shownView->conversationIDText(), Record::uuidText(f.old->id()));
        QTRY_VERIFY(!blank);
        // Its list shows the conversation's message; its composer follows the conversation's draft.
        QUuid milk;
        for (MessageRecord *message : f.old->messages())
            milk = message->id();
        QTRY_VERIFY(shownText(ready, Record::uuidText(milk)));
        QTRY_VERIFY(test::findShownItem(ready, QStringLiteral("chatMascot")));
        shownView->setDraft(QStringLiteral("and butter"));
        auto *field = test::findShownItem(ready, QStringLiteral("composerField"));
        QVERIFY(field);
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("and butter"));

        // Another conversation: the next ready screen, not the one Groceries had.
        QTRY_VERIFY_WITH_TIMEOUT(screen("ready"), 5000);
        const QPointer<QQuickItem> next = screen("ready");
        QVERIFY(next != ready);
        model.selectConversation(f.trip->id().toString(QUuid::WithoutBraces));
        QCOMPARE(screen("shown"), next.data());
        QTRY_VERIFY(!ready);
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // The rename dialog holds its field inside itself; the library says that it is coming.
    void renameFieldFitsAndTheLibrarySaysItIsComing()
    {
        OneChatWindow f;
        QVERIFY(f.container->mainContext()->save());
        MainWindowModel &model = f.model;
        ConversationRecord *old = f.old;
        test::OffscreenQml view;
        QVERIFY(view.load(QStringLiteral("qrc:/qt/qml/Halvern/App/MacRootView.qml"),
                          {{QStringLiteral("model"), QVariant::fromValue(&model)}}, QSize(1000, 700)));

        model.beginRename(old->id().toString(QUuid::WithoutBraces));
        auto *field = test::findItem(view.window.contentItem(), QStringLiteral("renameField"));
        QTRY_VERIFY(field && field->isVisible());
        QTest::qWait(50);
        QQuickItem *dialog = field;
        while (dialog && !dialog->inherits("QQuickPopupItem"))
            dialog = dialog->parentItem();
        QVERIFY(dialog);
        const QRectF box = field->mapRectToItem(dialog, QRectF(0, 0, field->width(), field->height()));
        QVERIFY2(box.left() >= 0 && box.right() <= dialog->width(),
                 qPrintable(QStringLiteral("field %1..%2 in %3").arg(box.left()).arg(box.right()).arg(dialog->width())));
        // It opens with the keyboard in its field, the old title selected: typing replaces it
        // and Return saves.
        QTRY_VERIFY(field->hasActiveFocus());
        for (const char c : QByteArray("Weekly shop"))
            QTest::keyClick(&view.window, c);
        QTest::keyClick(&view.window, Qt::Key_Return);
        QTRY_COMPARE(old->title(), QStringLiteral("Weekly shop"));
        QTRY_VERIFY(!field->isVisible());

        model.navigateTo(QStringLiteral("library"));
        // The library destination shows the library screen itself, not a placeholder.
        QQuickItem *title = nullptr;
        QTRY_VERIFY((title = test::findItem(view.window.contentItem(), QStringLiteral("libraryTitle"))) && title->isVisible());
        QCOMPARE(title->property("text").toString(), localized(QStringLiteral("tab.library")));
        auto *placeholder = test::findItem(view.window.contentItem(), QStringLiteral("detailPlaceholder"));
        QVERIFY(placeholder && !placeholder->isVisible());

        // A studio is built when first chosen and kept, hidden and untitled, while another
        // destination shows.
        QVERIFY(!test::findItem(view.window.contentItem(), QStringLiteral("imageStudio")));
        model.navigateTo(QStringLiteral("image"));
        QQuickItem *studio = nullptr;
        QTRY_VERIFY((studio = test::findItem(view.window.contentItem(), QStringLiteral("imageStudio"))) && studio->isVisible());
        QCOMPARE(studio->property("title").toString(), localized(QStringLiteral("image.title")));
        QVERIFY(!placeholder->isVisible());
        QVERIFY(!test::findItem(view.window.contentItem(), QStringLiteral("videoStudio")));
        model.navigateTo(QStringLiteral("video"));
        QQuickItem *videoStudio = nullptr;
        QTRY_VERIFY((videoStudio = test::findItem(view.window.contentItem(), QStringLiteral("videoStudio"))) && videoStudio->isVisible());
        QVERIFY(!studio->isVisible());
        QCOMPARE(test::findItem(view.window.contentItem(), QStringLiteral("imageStudio")), studio);
        QCOMPARE(studio->property("title").toString(), QString());
    }

    // A destination chosen before the detail column is made shows at once, as one chosen later.
    void aStudioChosenBeforeTheColumnShows()
    {
        OneChatWindow f;
        MainWindowModel &model = f.model;
        model.navigateTo(QStringLiteral("image"));
        test::OffscreenQml view;
        QVERIFY(view.load(QStringLiteral("qrc:/qt/qml/Halvern/App/MacDetailColumn.qml"),
                          {{QStringLiteral("model"), QVariant::fromValue(&model)}}, QSize(900, 700)));
        QQuickItem *studio = nullptr;
        QTRY_VERIFY((studio = test::findItem(view.window.contentItem(), QStringLiteral("imageStudio"))) && studio->isVisible());
    }

    // Roleplay mode with nothing selected shows the welcome; its buttons open the story setup
    // sheet, whose Cancel closes it and clears the request. Text in the form keeps Escape from
    // closing it. The new-character sheet opens and closes the same way.
    void roleplayWelcomeOpensTheStorySetup()
    {
        OneChatWindow f;
        f.account.setUsername(QStringLiteral("mira"));
        storeMacChatMode(MacChatMode::roleplay);
        MainWindowModel model{f.account, f.container->mainContext(), UserDefaults::standard()};
        LogCapture log;
        test::OffscreenQml view;
        QVERIFY(view.load(QStringLiteral("qrc:/qt/qml/Halvern/App/MacRootView.qml"),
                          {{QStringLiteral("model"), QVariant::fromValue(&model)}}, QSize(1000, 760)));
        QQuickItem *root = view.window.contentItem();
        QTRY_VERIFY(test::findItem(root, QStringLiteral("welcomeContent"))
                    && test::findItem(root, QStringLiteral("welcomeContent"))->isVisible());
        QVERIFY(!test::findItem(root, QStringLiteral("detailPlaceholder"))->isVisible());

        QVERIFY(test::clickSettled(root, QStringLiteral("newGroupButton")));
        QQuickItem *form = nullptr;
        QTRY_VERIFY((form = test::findItem(root, QStringLiteral("setupForm"))) && form->isVisible());
        QCOMPARE(model.roleplaySetup()->storyMode, false);
        auto *setup = qvariant_cast<QObject *>(form->property("view"));
        QVERIFY(setup);
        QCOMPARE(setup->property("storyMode").toBool(), false);
        test::saveScreenshot(view.window, "main-window-story-setup");

        // With text, Escape asks before discarding instead of closing.
        setup->setProperty("scenario", QStringLiteral("A storm over the harbour."));
        QTest::keyClick(&view.window, Qt::Key_Escape);
        QTRY_VERIFY(setup->property("showingDiscardConfirm").toBool());
        QVERIFY(!model.roleplaySetupID().isEmpty());
        QVERIFY(test::clickSettled(root, QStringLiteral("discardChanges")));
        QTRY_COMPARE(model.roleplaySetupID(), QString());
        QTRY_VERIFY(!test::findItem(root, QStringLiteral("setupForm")));

        QVERIFY(test::clickSettled(root, QStringLiteral("newStoryButton")));
        QTRY_VERIFY((form = test::findItem(root, QStringLiteral("setupForm"))) && form->isVisible());
        QCOMPARE(qvariant_cast<QObject *>(form->property("view"))->property("storyMode").toBool(), true);
        QVERIFY(test::clickSettled(root, QStringLiteral("cancelButton")));
        QTRY_COMPARE(model.roleplaySetupID(), QString());

        // The menu's new character opens the editor as a sheet; Cancel on it untouched closes it.
        model.setShowingNewCharacter(true);
        QQuickItem *editor = nullptr;
        QTRY_VERIFY((editor = test::findItem(root, QStringLiteral("characterEditor"))) && editor->isVisible());
        QVERIFY(test::clickSettled(editor, QStringLiteral("cancelButton")));
        QTRY_VERIFY(!model.showingNewCharacter());
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // The character library destination shows the library screen, filtered by the window's
    // search text; its start-story opens the story setup with that character, and while it is
    // shown the window offers the menu its import (export-all only with characters of one's own).
    void characterLibraryDestination()
    {
        OneChatWindow f;
        f.account.setUsername(QStringLiteral("mira"));
        storeMacChatMode(MacChatMode::roleplay);
        MainWindowModel model{f.account, f.container->mainContext(), UserDefaults::standard()};
        LogCapture log;
        test::OffscreenQml view;
        QVERIFY(view.load(QStringLiteral("qrc:/qt/qml/Halvern/App/MacRootView.qml"),
                          {{QStringLiteral("model"), QVariant::fromValue(&model)}}, QSize(1200, 760)));
        QQuickItem *root = view.window.contentItem();
        QVERIFY(!model.libraryCommands());
        model.navigateTo(QStringLiteral("roleplayLibrary"));
        QQuickItem *screen = nullptr;
        QTRY_VERIFY((screen = test::findItem(root, QStringLiteral("roleplayLibraryScreen"))) && screen->isVisible());
        QVERIFY(!test::findItem(root, QStringLiteral("detailPlaceholder"))->isVisible());
        QVERIFY(!test::findItem(root, QStringLiteral("ownSearch"))->isVisible());
        auto *library = qvariant_cast<QObject *>(screen->property("view"));
        model.setSearchText(QStringLiteral("  ann "));
        QTRY_COMPARE(library->property("searchText").toString(), QStringLiteral("  ann "));

        const std::optional<RoleplayLibraryCommands> commands = model.libraryCommands();
        QVERIFY(commands && commands->importRoles);
        QVERIFY(!commands->exportAll);
        commands->importRoles();
        QVERIFY(library->property("showingImport").toBool());
        QTRY_VERIFY(test::findItem(root, QStringLiteral("importSheet")));
        library->setProperty("showingImport", false);

        QMetaObject::invokeMethod(screen, "startStory", Q_ARG(QString, QStringLiteral("ann")));
        QTRY_VERIFY(model.roleplaySetup().has_value());
        QCOMPARE(model.roleplaySetup()->storyMode, true);
        QCOMPARE(model.roleplaySetup()->roleID, std::optional<QString>(QStringLiteral("ann")));
        model.closeStorySetup();

        // Leaving the destination withdraws the commands.
        model.navigateTo(QStringLiteral("library"));
        QTRY_VERIFY(!test::findItem(root, QStringLiteral("roleplayLibraryScreen")));
        QVERIFY(!model.libraryCommands());
        QStringList warnings;
        for (const QString &line : test::warningsIn(log))
            if (!line.startsWith(QStringLiteral("Roleplay refresh")))
                warnings << line;
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

HALVERN_TEST(MainWindowQmlTest)
#include "MainWindowQmlTest.moc"
