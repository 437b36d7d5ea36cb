/*
 * Loads the real ChatScreen.qml off screen over fixture conversations and checks the code panel
 * beside the chat: its widths, rows, diff sheet, undo card and folder card. A fixture first writes
 * messages and a journal of file changes, then a ChatView is made from it and handed to the screen
 * as its "view" property. The tests find items by objectName and mostly drive MacCodePanel and its
 * models directly, waiting with QTRY macros because the QML side follows later. Fixture, view and
 * screen are declared in that order, so the screen is destroyed before what it shows. A log
 * capture around each test turns warnings into failures.
 */
#include "ChatTestSupport.h"
#include "JournalFixture.h"
#include "OffscreenQml.h"
#include "QuickItems.h"
#include "CardKeys.h"
#include "TestRegistry.h"

#include "chat/codepanel/CodePanelWidth.h"
#include "ViewShots.h"

#include "chat/codepanel/FileDiffSheetModel.h"
#include "chat/codepanel/MacCodePanel.h"
#include "platform/i18n/Localization.h"
#include "ui/KeyRouter.h"
#include "ui/Theme.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QTest>

// QML modules linked in as static plugins are registered by these macros; without them the engine
// cannot resolve the modules' types at load. They must stand at global scope, since each declares
// a function that the plugin defines there.
Q_IMPORT_QML_PLUGIN(Halvern_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_SettingsPlugin)

using namespace halvern;
using namespace halvern::test;

namespace {

// isVisible() is the effective visibility, so an item under a hidden parent is left out, while one
// merely scrolled or clipped away still counts. The list is empty when nothing matches, which lets
// callers wait on its size.
QList<QQuickItem *> shownItems(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    for (QQuickItem *item : allItems(root))
        if (item->objectName() == name && item->isVisible())
            found.append(item);
    return found;
}

// One of the three to-dos is completed, and 1 / 3 is the "33%" that codeModeScreenShowsThePanel
// expects. Changing a status here changes that figure.
QString todoArguments()
{
    return QStringLiteral("{\"todos\": [{\"content\": \"Read the build files\", \"status\": \"completed\"},"
                          " {\"content\": \"Fix the exit code of main\", \"status\": \"in_progress\"},"
                          " {\"content\": \"Run the tests\", \"status\": \"pending\"}]}");
}

// A code-mode conversation whose reply planned, ran two commands and changed three files.
struct CodeConversation {
    ChatFixture chat;
    JournalFixture journal;
    // A plain pointer that this struct does not delete; the tests use it for the id under which
    // the panel and the journal know the turn.
    MessageRecord *reply = nullptr;

    explicit CodeConversation(bool withFolder)
    {
        // The mode has to be set before a test calls makeView() for the panel to be there from the
        // start. chatModeHasNoPanel is the counterpart that leaves this setting out.
        chat.defaults.setString("mac.chatMode", "code");
        // Both branches become a std::optional<QString>, so without a folder the conversation gets
        // an optional holding an empty string, not std::nullopt. The journal's project directory
        // exists either way, and the file changes below are made in it even then.
        chat.conversation->setWorkspacePath(withFolder ? std::optional<QString>(journal.project.path()) : QString());
        chat.addMessage(MessageRole::user, QStringLiteral("Fix the exit code and run the tests"));
        reply = chat.addMessage(MessageRole::assistant, QStringLiteral("Fixed."));
        // The ids t1, s1 and s2 tie a call to its result. The two shell calls give the two command
        // rows, s1 is the one a test opens by that id, and the 2 in the failing result is the exit
        // code a command note has to show.
        reply->setParts({MessagePart(ToolCallPart{"t1", "todowrite", todoArguments()}),
                         MessagePart(ToolResultPart{"t1", "Updated.", ToolResultPart::Outcome::success}),
                         MessagePart(ToolCallPart{"s1", "shell", "{\"command\": \"make\", \"description\": \"Build\"}"}),
                         MessagePart(ToolResultPart{"s1", "Exit code 0\nall built", ToolResultPart::Outcome::success}),
                         MessagePart(ToolCallPart{"s2", "shell", "{\"command\": \"make test\"}"}),
                         MessagePart(ToolResultPart{"s2", "Exit code 2\n1 test failed", ToolResultPart::Outcome::error})});
        chat.context->save();
        QByteArray before;
        for (int i = 1; i <= 40; ++i)
            before += "line " + QByteArray::number(i) + "\n";
        QByteArray after = before;
        after.replace("line 20\n", "line twenty\nline twenty-one and a half\n");
        // std::nullopt as the old content makes a created file, as the new content a deleted one,
        // so the three entries cover edit, creation and deletion. They are filed under the reply's
        // id, which is why the message has to be added first.
        JournalFixture::writeIndex(reply->id(),
                                   {journal.change(reply->id(), "src/app.c", before, after),
                                    journal.change(reply->id(), "src/new.h", std::nullopt, QByteArray("#pragma once\n")),
                                    journal.change(reply->id(), "old.txt", QByteArray("gone\n"), std::nullopt)});
    }
};

// A code-mode conversation of two turns: the older one made `olderFiles` files, the newer one
// changed two of them.
struct TwoTurns {
    ChatFixture chat;
    JournalFixture journal;
    MessageRecord *older = nullptr;
    MessageRecord *newer = nullptr;
    // Declared after the fixtures and before the screen: members are destroyed in reverse, so the
    // QML items go first, then the view they point to, then the data under the view. Reordering
    // these members would break that.
    std::unique_ptr<ChatView> view;
    OffscreenQml screen;

    explicit TwoTurns(int olderFiles)
    {
        chat.defaults.setString("mac.chatMode", "code");
        chat.conversation->setWorkspacePath(journal.project.path());
        chat.addMessage(MessageRole::user, QStringLiteral("Write the modules"));
        // The messages are added oldest first, so the last reply is the newest turn, the one the
        // panel opens by itself.
        older = chat.addMessage(MessageRole::assistant, QStringLiteral("Written."));
        chat.addMessage(MessageRole::user, QStringLiteral("Fix two of them"));
        newer = chat.addMessage(MessageRole::assistant, QStringLiteral("Fixed."));
        chat.context->save();
        std::vector<FileChangeStore::Entry> made;
        for (int i = 0; i < olderFiles; ++i)
            made.push_back(journal.change(older->id(), QStringLiteral("src/m%1/file%2.c").arg(i / 50).arg(i), std::nullopt,
                                          QByteArray("int x;\n")));
        JournalFixture::writeIndex(older->id(), made);
        // Both journals are written before the view is made, so the panel finds the two turns
        // complete when it first loads.
        changeNewer(2);
        view = chat.makeView();
    }

    // The chat screen at `size` once the newest turn shows its two rows, with the older turn
    // then opened too; null when the screen does not come up.
    MacCodePanel *showBothTurns(QSize size)
    {
        // Exactly two shown rows mean that the newer turn is open and the older one still closed.
        // Only then does toggleTurn() below open the older turn instead of closing it, and by then
        // the panel object exists for findChild. The wait gives up after 5 seconds.
        if (!screen.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"),
                         {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, size)
            || !QTest::qWaitFor([this] { return shownItems(screen.root, "fileRow").size() == 2; }, 5000))
            return nullptr;
        auto *panel = screen.root->findChild<MacCodePanel *>();
        panel->toggleTurn(idText(older));
        return panel;
    }

    // The newer turn's journal, now of `files` edited files.
    void changeNewer(int files)
    {
        std::vector<FileChangeStore::Entry> edited;
        for (int i = 0; i < files; ++i)
            edited.push_back(journal.change(newer->id(), QStringLiteral("src/fix%1.c").arg(i), QByteArray("int x;\n"),
                                            QByteArray("int y;\n")));
        JournalFixture::writeIndex(newer->id(), edited);
    }
    // The form in which the panel takes a turn's id and its rows give it back as turnID. QUuid
    // writes lower-case digits, so without toUpper() an id containing letters would not match.
    static QString idText(const MessageRecord *message) { return message->id().toString(QUuid::WithoutBraces).toUpper(); }
};

} // namespace

// Qt Test runs each private slot as a test, apart from the setup slots, and calls one with a _data
// twin once per row of that twin. init() and cleanup() run around each such row, so every row
// starts with a fresh log.
class CodePanelViewsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Done once before the first test, because the screens receive their view as a QVariant
        // holding a ChatView pointer.
        qRegisterMetaType<ChatView *>();
        UserDefaults::standard().setString("app_language", "en");
    }
    void init() { m_log = std::make_unique<LogCapture>(); }
    void cleanup()
    {
        // This runs after the test's locals are destroyed, so warnings logged while the screen
        // comes down count too. The capture is read and then ended before the check, since a
        // failing QVERIFY2 returns at once and would leave it running.
        const QStringList warnings = warningsIn(*m_log);
        m_log.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // The chat screen in code mode: the panel beside the chat with its to-dos, the newest turn
    // open on its three files, and the commands.
    void codeModeScreenShowsThePanel()
    {
        CodeConversation conversation(true);
        auto view = conversation.chat.makeView();
        OffscreenQml screen;
        QVERIFY(screen.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"),
                            {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, QSize(1180, 760)));
        QQuickItem *holder = findItem(screen.root, "codePanelHolder");
        QVERIFY(holder);
        QTRY_VERIFY(holder->isVisible());
        // 340 is the panel's width when nobody has dragged it and there is room; the chat gets the
        // other 840 of the 1180.
        QTRY_COMPARE(holder->width(), 340.0);
        QQuickItem *chatArea = findItem(screen.root, "chatArea");
        QTRY_COMPARE(chatArea->width(), 1180.0 - 340.0);

        QTRY_COMPARE(shownItems(screen.root, "fileRow").size(), 3);
        QCOMPARE(shownItems(screen.root, "turnCard").size(), 1);
        QCOMPARE(findItem(screen.root, "todoPercent")->property("text").toString(), QStringLiteral("33%"));
        QCOMPARE(shownItems(screen.root, "commandRow").size(), 2);
        QCOMPARE(findItem(screen.root, "statusText")->property("text").toString(), localized("codePanel.status.idle"));
        QCOMPARE(findItem(screen.root, "workspaceTitle")->property("text").toString(),
                 QFileInfo(conversation.journal.project.path()).fileName());
        auto *panel = screen.root->findChild<MacCodePanel *>();
        QVERIFY(panel);
        const QString failedNote = localizedFormat("codePanel.command.exit", {qint64(2)});
        // The notes are searched rather than taken by position, so the order of the two command
        // rows does not matter; it is enough that one of them names exit code 2.
        bool noteShown = false;
        for (QQuickItem *note : shownItems(screen.root, "commandNote"))
            noteShown = noteShown || note->property("text").toString() == failedNote;
        QVERIFY(noteShown);
        // Commands are addressed by the id of their tool call, here the build that succeeded. Just
        // one output may appear, so the other command has to stay closed.
        panel->toggleCommand("s1");
        QTRY_COMPARE(shownItems(screen.root, "commandOutput").size(), 1);
        QTest::qWait(50);
        saveShot(screen.window, QStringLiteral("code-panel"));

        // Collapsing the changes section hides its rows.
        panel->toggleSection("changes");
        QTRY_COMPARE(shownItems(screen.root, "fileRow").size(), 0);
        panel->toggleSection("changes");
        QTRY_COMPARE(shownItems(screen.root, "fileRow").size(), 3);

        // A chat wider than the window never gets narrower than 420.
        screen.window.resize(700, 760);
        screen.root->setSize(QSizeF(700, 760));
        // At 700 the panel cannot keep its 340, as that would leave the chat 360. It gives way
        // down to 280, and 700 - 280 is the 420 expected here.
        QTRY_COMPARE(chatArea->width(), 420.0);
    }

    // The panel never lies over the chat: the screen asks for room for both (the window grows
    // its minimum to it), and the panel narrows to what is left. At the least width and at the
    // widest panel the send button and the panel's toggle stay inside the chat column.
    void panelNeverCoversTheChat_data()
    {
        QTest::addColumn<double>("screenWidth");
        QTest::addColumn<double>("dragged"); // the handle's translation; negative widens
        QTest::addColumn<double>("panelWidth");
        // In all three rows the panel gets what a chat of 420 leaves: 700 - 420 = 280, 980 - 420 =
        // 560 and 860 - 420 = 440. A drag of -400 from 340 asks for 740, more than either window
        // can give. 980 is the least width at which a panel of 560 fits beside the chat.
        QTest::newRow("least width") << 700.0 << 0.0 << 280.0;
        QTest::newRow("widest panel") << 980.0 << -400.0 << 560.0;
        QTest::newRow("widest panel, narrower window") << 860.0 << -400.0 << 440.0;
    }
    void panelNeverCoversTheChat()
    {
        QFETCH(double, screenWidth);
        QFETCH(double, dragged);
        QFETCH(double, panelWidth);
        CodeConversation conversation(true);
        auto view = conversation.chat.makeView();
        OffscreenQml screen;
        QVERIFY(screen.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"),
                            {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, QSize(int(screenWidth), 760)));
        // 420 for the chat plus 280 for the narrowest panel. It is the same for all rows, so it
        // does not depend on the present width of the window.
        QCOMPARE(screen.root->property("minimumWidth").toDouble(), 700.0);
        auto *widthModel = findItem(screen.root, "codePanelLayout")->property("widthModel").value<CodePanelWidth *>();
        QVERIFY(widthModel);
        // Feeds the drag to the width model without a mouse. The drag stays open during the checks
        // below and ends only after them, so the limits are tested while the handle is still held.
        widthModel->dragChanged(dragged);
        QQuickItem *holder = findItem(screen.root, "codePanelHolder");
        QQuickItem *chatArea = findItem(screen.root, "chatArea");
        QTRY_COMPARE(holder->width(), panelWidth);
        QTRY_COMPARE(holder->x(), screenWidth - panelWidth);
        // Compared without waiting, as the panel's width and position have settled by now: the
        // chat must end exactly where the panel begins, with neither gap nor overlap.
        QCOMPARE(chatArea->width(), screenWidth - panelWidth);
        for (const char *name : {"sendButton", "codePanelToggle"}) {
            QQuickItem *control = findItem(screen.root, name);
            QVERIFY2(control && control->isVisible(), name);
            // The rectangle is mapped into the chat's own coordinates, so 0 and the chat's width
            // are its edges wherever the control sits in the item tree.
            const QRectF inChat = control->mapRectToItem(chatArea, QRectF(0, 0, control->width(), control->height()));
            QVERIFY2(inChat.left() >= 0 && inChat.right() <= chatArea->width(),
                     qPrintable(QStringLiteral("%1 at %2…%3 in a chat of %4").arg(QLatin1String(name)).arg(inChat.left())
                                    .arg(inChat.right()).arg(chatArea->width())));
        }
        widthModel->dragEnded();
        // Closing the panel gives the room back.
        view->toggleCodePanel();
        QTRY_COMPARE(screen.root->property("minimumWidth").toDouble(), 420.0);
    }

    // Where the screen leaves the chat less than room for both (a scale factor of 2 halves it),
    // the screen asks no more than that room, and chat and panel share it: the panel ends at the
    // window's right edge and lies over nothing of the chat.
    void panelInsideASmallScreen()
    {
        CodeConversation conversation(true);
        auto view = conversation.chat.makeView();
        OffscreenQml screen;
        QVERIFY(screen.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"),
                            {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, QSize(800, 600)));
        // A sidebar's width left of the chat, as in the main window.
        const double left = screen.window.screen()->size().width() - 480;
        screen.root->setX(left);
        screen.root->setWidth(screen.window.width() - left);
        QQuickItem *holder = findItem(screen.root, "codePanelHolder");
        QQuickItem *chatArea = findItem(screen.root, "chatArea");
        QVERIFY(holder && chatArea);
        QTRY_COMPARE(screen.root->property("minimumWidth").toDouble(), 480.0);
        // 192 is 480 × 280 / 700, so the panel keeps the share it has at the least full width, and
        // the chat is left with 288. Both are below their usual minimums of 280 and 420.
        QTRY_COMPARE(holder->width(), 192.0);
        // Both rectangles are taken in scene coordinates, because the screen's root no longer
        // starts at the window's left edge.
        const QRectF panel = holder->mapRectToScene(QRectF(0, 0, holder->width(), holder->height()));
        const QRectF chat = chatArea->mapRectToScene(QRectF(0, 0, chatArea->width(), chatArea->height()));
        QCOMPARE(panel.right(), double(screen.window.width()));
        QVERIFY2(chat.right() <= panel.left(), qPrintable(QStringLiteral("chat to %1, panel from %2").arg(chat.right()).arg(panel.left())));
        // The picture is written only when the variable names a folder, which is created if
        // needed; otherwise the test leaves no file behind.
        if (const QString dir = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            screen.window.grabWindow().save(dir + QStringLiteral("/codePanel-small-screen.png"));
        }
    }

    // However narrow the panel (a scale factor of 2 on a small screen narrows it under 280), the
    // folder card's texts and buttons stay inside the panel, with a folder and without.
    void theFolderCardFitsANarrowPanel_data()
    {
        QTest::addColumn<bool>("withFolder");
        QTest::newRow("with a folder") << true;
        QTest::newRow("without a folder") << false;
    }
    void theFolderCardFitsANarrowPanel()
    {
        QFETCH(bool, withFolder);
        CodeConversation conversation(withFolder);
        auto view = conversation.chat.makeView();
        OffscreenQml screen;
        QVERIFY(screen.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"),
                            {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, QSize(800, 600)));
        // The same placing as in panelInsideASmallScreen, which brings the panel down to 192, well
        // under its usual least width.
        const double left = screen.window.screen()->size().width() - 480;
        screen.root->setX(left);
        screen.root->setWidth(screen.window.width() - left);
        QQuickItem *holder = findItem(screen.root, "codePanelHolder");
        QTRY_COMPARE(holder->width(), 192.0);
        QTRY_VERIFY(findItem(screen.root, "workspaceTitle") != nullptr);
        const QRectF panel = holder->mapRectToScene(QRectF(0, 0, holder->width(), holder->height()));
        QStringList names{"workspaceTitle", "workspacePathLine", "statusBadge", "refreshPanel"};
        // The first four names are expected in both cases. With a folder the reveal and terminal
        // buttons join them, without one the folder picker does, so the buttons of both layouts
        // are measured.
        names << (withFolder ? QStringList{"revealWorkspace", "openTerminal"} : QStringList{"workspacePicker"});
        QTest::qWait(50);
        saveShot(screen.window, withFolder ? QStringLiteral("code-panel-narrow") : QStringLiteral("code-panel-narrow-no-folder"));
        for (const QString &name : names) {
            const QList<QQuickItem *> shown = shownItems(holder, name);
            QVERIFY2(!shown.isEmpty(), qPrintable(name));
            QQuickItem *item = shown.first();
            const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            // On the left the panel's edge is the limit, while on the right 14 must stay free. In
            // a panel from 608 to 800, for example, an item may reach 786 at most.
            QVERIFY2(rect.left() >= panel.left() && rect.right() <= panel.right() - 14,
                     qPrintable(QStringLiteral("%1 at %2…%3 in a panel of %4…%5").arg(name).arg(rect.left()).arg(rect.right())
                                    .arg(panel.left()).arg(panel.right())));
        }
    }

    // The diff sheet of a changed file, in the changes view and in the full-file view; Escape
    // closes it and clears the panel's target.
    void diffSheetInBothViews()
    {
        CodeConversation conversation(true);
        auto view = conversation.chat.makeView();
        OffscreenQml screen;
        QVERIFY(screen.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"),
                            {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, QSize(1180, 760)));
        QTRY_COMPARE(shownItems(screen.root, "fileRow").size(), 3);
        auto *panel = screen.root->findChild<MacCodePanel *>();
        // The same spelling as TwoTurns::idText; the panel is given the turn by this text and the
        // file by its full path in the journal's project.
        const QString turnID = conversation.reply->id().toString(QUuid::WithoutBraces).toUpper();
        panel->openDiff(turnID, conversation.journal.path("src/app.c"));
        // The sheet's items are searched from the window's content item, which also holds what
        // lies outside the screen's root item. The model is a QObject and is found through the
        // root's children instead.
        QQuickItem *overlay = screen.window.contentItem();
        QTRY_VERIFY(findItem(overlay, "fileDiffSheet") || screen.root->findChild<FileDiffSheetModel *>());
        FileDiffSheetModel *diff = nullptr;
        // The assignment is repeated on every try, so diff holds the model as soon as there is
        // one. Its rows may come later still, hence the wait for the "rows" state before they are
        // counted.
        QTRY_VERIFY((diff = screen.root->findChild<FileDiffSheetModel *>()) != nullptr);
        QTRY_COMPARE(diff->state(), QStringLiteral("rows"));
        QCOMPARE(diff->rowCount(), 11); // gap, 3 context, removed, 2 added, 3 context, gap
        QTRY_VERIFY(!shownItems(overlay, "diffLines").isEmpty());
        QTest::qWait(50);
        saveShot(screen.window, QStringLiteral("diff-sheet-changes"));

        diff->setShowsFullFile(true);
        QTRY_COMPARE(diff->rowCount(), 42); // every line of the new text and the removed one
        QTest::qWait(50);
        saveShot(screen.window, QStringLiteral("diff-sheet-full"));

        QTest::keyClick(&screen.window, Qt::Key_Escape);
        QTRY_VERIFY(!panel->showingDiff());

        // The deleted file: every old line removed, no open button.
        panel->openDiff(turnID, conversation.journal.path("old.txt"));
        // The model is looked up again for the second opening, so the checks do not lean on the
        // pointer kept from the sheet that Escape closed.
        QTRY_VERIFY((diff = screen.root->findChild<FileDiffSheetModel *>()) != nullptr);
        QTRY_COMPARE(diff->state(), QStringLiteral("rows"));
        QCOMPARE(diff->rowCount(), 1); // "gone\n" is one line
        QVERIFY(shownItems(overlay, "sheetOpenFile").isEmpty());
        // Undo from the sheet closes it first, then asks.
        auto undo = shownItems(overlay, "sheetUndo");
        QCOMPARE(undo.size(), 1);
        // Emits the button's signal directly, so the result does not depend on where the button
        // lies or on mouse delivery.
        QMetaObject::invokeMethod(undo.first(), "clicked");
        QTRY_VERIFY(!panel->showingDiff());
        // Checked without waiting: once the sheet is gone, the question must already be up.
        QVERIFY(panel->confirmingUndo());
        // Takes the question back, so the test ends with no card open.
        panel->setConfirmingUndo(false);
    }

    // "Undo this file's change?" is the confirmation card: Cancel left of Undo, Return undoes
    // unless the keyboard is on Cancel, which it then presses. The card in both looks.
    void oneFilesUndoAnswersTheKeys_data()
    {
        QTest::addColumn<bool>("onCancel");
        QTest::newRow("Return") << false;
        QTest::newRow("on Cancel") << true;
    }
    void oneFilesUndoAnswersTheKeys()
    {
        QFETCH(bool, onCancel);
        KeyRouter::shared();
        CodeConversation conversation(true);
        auto view = conversation.chat.makeView();
        OffscreenQml screen;
        QVERIFY(screen.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"),
                            {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, QSize(1180, 760)));
        QTRY_COMPARE(shownItems(screen.root, "fileRow").size(), 3);
        auto *panel = screen.root->findChild<MacCodePanel *>();
        const QString created = conversation.journal.path("src/new.h");
        // The file must be there to begin with, or its absence at the end would say nothing about
        // the undo.
        QVERIFY(QFile::exists(created));
        panel->requestFileUndo(conversation.reply->id().toString(QUuid::WithoutBraces).toUpper(), created);
        QVERIFY(panel->confirmingUndo());
        QQuickItem *undo = nullptr;
        // A width above 0 shows that the card has been laid out; before that, comparing the places
        // of its two buttons would mean nothing.
        QTRY_VERIFY((undo = findShownItem(screen.window.contentItem(), "panelUndoConfirm")) && undo->width() > 0);
        QTRY_VERIFY2(standsLeftOf(screen.window, "panelUndoCancel", "panelUndoConfirm"), "Undo stands left of Cancel");
        if (!onCancel) {
            // The theme is shared by the whole process, so the former look is put back for the
            // tests that follow. The pictures are taken in the Return run only, since the card is
            // the same in both.
            const bool wasDark = Theme::shared().dark();
            for (const bool dark : {false, true}) {
                Theme::shared().setDark(dark);
                QTest::qWait(50);
                saveShot(screen.window, dark ? QStringLiteral("file-undo-card-dark") : QStringLiteral("file-undo-card-light"));
            }
            Theme::shared().setDark(wasDark);
        } else {
            QVERIFY2(tabOnto(screen.window, "panelUndoCancel"), "Tab never reached Cancel");
        }
        QTest::keyClick(&screen.window, Qt::Key_Return);
        QTRY_VERIFY(!panel->confirmingUndo());
        QTRY_VERIFY(!findShownItem(screen.window.contentItem(), "panelUndoConfirm"));
        // onCancel is also the expected answer: undoing a creation deletes the file (false),
        // cancelling keeps it (true). After Cancel this holds at the first try, so it is asked
        // only once the card is gone and the key has been dealt with.
        QTRY_COMPARE(QFile::exists(created), onCancel);
    }

    // A turn of 1,000 files makes rows only for what is near the screen; the last one shows
    // when the list is scrolled to its end.
    void rowsOfALargeTurnAreMadeLazily()
    {
        TwoTurns conversation(1000);
        MacCodePanel *panel = conversation.showBothTurns(QSize(1180, 760));
        QVERIFY(panel);
        OffscreenQml &screen = conversation.screen;
        // The model lists all 1,004 rows at once, 1,002 of them files. What is made lazily is the
        // items on screen, counted below.
        QCOMPARE(panel->rows()->rowCount(), 2 + 2 + 1000);
        QTRY_VERIFY(shownItems(screen.root, "fileRow").size() > 2);
        // Counts hidden row items as well, unlike shownItems(), so rows kept ready outside the
        // view cannot slip past the limit of 60.
        const auto made = [&] {
            qsizetype count = 0;
            for (QQuickItem *item : allItems(screen.root))
                count += item->objectName() == u"fileRow";
            return count;
        };
        QVERIFY2(made() < 60, qPrintable(QString::number(made())));
        QTest::qWait(50);
        saveShot(screen.window, QStringLiteral("code-panel-two-turns"));

        QQuickItem *list = findItem(screen.root, "panelList");
        QVERIFY(list);
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        const QString last = conversation.journal.path(QStringLiteral("src/m19/file999.c"));
        // Asks the rows afresh on each try, as the items shown change while the list moves to its
        // end.
        const auto lastShown = [&] {
            const QList<QQuickItem *> rows = shownItems(screen.root, "fileRow");
            return std::any_of(rows.cbegin(), rows.cend(),
                               [&](QQuickItem *row) { return row->property("file").toMap().value("path") == last; });
        };
        QTRY_VERIFY(lastShown());
        QTest::qWait(50);
        saveShot(screen.window, QStringLiteral("code-panel-list-end"));
        // Counted again after the jump: getting to the end must not have left the rows in between
        // behind as items.
        QVERIFY2(made() < 60, qPrintable(QString::number(made())));
    }

    // Closing one turn and reloading its changed files leaves the other turn's row items as
    // they were: the same objects, not made again.
    void oneTurnsChangeKeepsTheOtherTurnsRowItems()
    {
        TwoTurns conversation(6);
        // The window is taller than in the other tests because up to 3 + 6 = 9 file rows have to
        // be shown together, and the list makes items only for what is near the view.
        MacCodePanel *panel = conversation.showBothTurns(QSize(1180, 1100));
        QVERIFY(panel);
        OffscreenQml &screen = conversation.screen;
        const QString olderID = TwoTurns::idText(conversation.older);
        const auto olderRows = [&] {
            QList<QQuickItem *> rows;
            for (QQuickItem *row : shownItems(screen.root, "fileRow"))
                if (row->property("turnID").toString() == olderID)
                    rows << row;
            return rows;
        };
        QTRY_COMPARE(olderRows().size(), 6);
        // A QPointer turns null when its item is destroyed. A row deleted and made again is
        // therefore noticed even if the new one lands at the same address.
        QList<QPointer<QQuickItem>> before;
        for (QQuickItem *row : olderRows())
            before << row;

        const QString newerID = TwoTurns::idText(conversation.newer);
        conversation.changeNewer(3);
        panel->reload();
        // Waits for the reloaded third file to show before the newer turn is closed, so that the
        // reload and the closing are two separate changes for the older rows to survive.
        QTRY_COMPARE(shownItems(screen.root, "fileRow").size(), 3 + 6);
        panel->toggleTurn(newerID);
        QTRY_COMPARE(shownItems(screen.root, "fileRow").size(), 6);
        for (const QPointer<QQuickItem> &row : std::as_const(before))
            QVERIFY(row && olderRows().contains(row.data()));
    }

    // A screen is handed its conversation after it is made (the screen host's ready screen), or
    // another one later: the panel, shown from the start, follows the conversation it is given.
    void thePanelFollowsTheConversationHandedToTheScreen_data()
    {
        QTest::addColumn<bool>("fromAnother");
        QTest::newRow("from none") << false;
        QTest::newRow("from another") << true;
    }
    void thePanelFollowsTheConversationHandedToTheScreen()
    {
        QFETCH(bool, fromAnother);
        CodeConversation conversation(true);
        // This conversation has the same three files but no folder, so it is the title, not the
        // number of rows, that tells which conversation the panel follows.
        CodeConversation other(false);
        auto view = conversation.chat.makeView();
        auto otherView = other.chat.makeView();
        OffscreenQml screen;
        QVariantMap properties;
        // In the "from none" row the property is not passed at all, so the screen comes up without
        // a conversation and gets its first one below.
        if (fromAnother)
            properties.insert(QStringLiteral("view"), QVariant::fromValue(otherView.get()));
        QVERIFY(screen.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"), properties, QSize(1180, 760)));
        screen.root->setProperty("view", QVariant::fromValue(view.get()));
        QQuickItem *panel = nullptr;
        QTRY_VERIFY((panel = findItem(screen.root, "codePanel")) != nullptr);
        QCOMPARE(panel->property("view").value<ChatView *>(), view.get());
        QTRY_COMPARE(findItem(panel, "workspaceTitle")->property("text").toString(),
                     QDir(conversation.journal.project.path()).dirName());
        QTRY_COMPARE(shownItems(panel, "fileRow").size(), 3);
    }

    // Without a project folder: the missing-folder texts and the folder picker.
    void panelWithoutFolder()
    {
        CodeConversation conversation(false);
        auto view = conversation.chat.makeView();
        OffscreenQml screen;
        QVERIFY(screen.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"),
                            {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, QSize(1180, 760)));
        QQuickItem *title = nullptr;
        QTRY_VERIFY((title = findItem(screen.root, "workspaceTitle")) != nullptr);
        QCOMPARE(title->property("text").toString(), localized("codePanel.workspace.missing"));
        // The title is already there, so the buttons are checked without waiting: reveal needs a
        // folder and is gone, while the picker and refresh stay.
        QVERIFY(shownItems(screen.root, "revealWorkspace").isEmpty());
        QVERIFY(!shownItems(screen.root, "workspacePicker").isEmpty());
        QVERIFY(!shownItems(screen.root, "refreshPanel").isEmpty());
        QTest::qWait(50);
        saveShot(screen.window, QStringLiteral("code-panel-no-folder"));
    }

    // Outside code mode the panel is not there.
    void chatModeHasNoPanel()
    {
        // The fixture is used with its default mode; only the code-mode fixtures set
        // "mac.chatMode".
        ChatFixture chat;
        chat.addMessage(MessageRole::user, "hello");
        chat.context->save();
        auto view = chat.makeView();
        OffscreenQml screen;
        QVERIFY(screen.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"),
                            {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, QSize(1000, 700)));
        QQuickItem *holder = findItem(screen.root, "codePanelHolder");
        // The holder exists in this mode too and is merely hidden. The window's 1000 would be room
        // enough for chat and panel, so the mode and not the width is what keeps it away.
        QVERIFY(holder);
        QVERIFY(!holder->isVisible());
        QCOMPARE(findItem(screen.root, "chatArea")->width(), 1000.0);
    }

private:
    // Holds a capture only between init() and cleanup() and is null otherwise.
    std::unique_ptr<LogCapture> m_log;
};

// The moc include after this line is needed because a Q_OBJECT class defined in a .cpp file has
// its generated code compiled in the same file.
HALVERN_TEST(CodePanelViewsTest)
#include "CodePanelViewsTest.moc"
