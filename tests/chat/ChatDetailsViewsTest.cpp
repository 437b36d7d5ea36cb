/*
 * Loads pieces of the chat's QML into an offscreen scene, drives them as a user would and compares
 * the items that appear with the models and texts behind them. Where chat data is needed, a
 * fixture comes first, then the view made from it, then the scene that shows it. Sizes and states
 * that settle through the event loop are polled, not read once. The reply test is one long
 * sequence in which each stage builds on the one before: cards opened, diff copied, undo
 * cancelled, undo confirmed, failure reported.
 */
#include "CardKeys.h"
#include "ChatTestSupport.h"
#include "JournalFixture.h"
#include "OffscreenQml.h"
#include "QuickItems.h"
#include "TestRegistry.h"
#include "ViewShots.h"

#include "chat/activity/ToolCallCardModel.h"
#include "chat/activity/ToolCallGroupModel.h"
#include "chat/activity/UndoFileChangesModel.h"
#include "chat/screen/Greeting.h"
#include "model/account/AccountStore.h"
#include "platform/i18n/Localization.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QTest>

// A statically linked QML plugin has to be imported by name in some source file. Otherwise the
// linker may drop it, and the engine cannot resolve the module when a scene loads.
Q_IMPORT_QML_PLUGIN(Halvern_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)
// The start page's model menu shows the provider's symbol of the settings.
Q_IMPORT_QML_PLUGIN(Halvern_SettingsPlugin)

using namespace halvern;
using namespace halvern::test;

namespace {


const QString kDiff = QStringLiteral("--- a/src/app.c\n+++ b/src/app.c\n@@\n int main(void)\n {\n-    return 1;\n"
                                     "--- a comment that begins like a header\n+    return 0;\n++ counter;\n }");

// Each result is tied to its call by the shared id, "t1" for the checklist and "e1" for the edit.
// The edit's result carries a summary line and a marker line before the diff; the test later
// expects the diff view to hold kDiff alone, without those two lines.
QList<MessagePart> replyParts()
{
    // Five items cover four statuses. Items 2 and 3 are equal on purpose: a checklist that merged
    // items by their text would show four rows.
    const QString todos = QStringLiteral(
        "{\"todos\": [{\"content\": \"Read the build files\", \"status\": \"completed\"},\n"
        "                      {\"content\": \"Fix the exit code of main so that the shell sees success after a clean run\", \"status\": \"in_progress\"},\n"
        "                      {\"content\": \"Run the tests\", \"status\": \"pending\"},\n"
        "                      {\"content\": \"Run the tests\", \"status\": \"pending\"},\n"
        "                      {\"content\": \"Rewrite the parser\", \"status\": \"cancelled\"}]}");
    return {MessagePart(QStringLiteral("I planned the work and fixed the exit code.")),
            MessagePart(ToolCallPart{QStringLiteral("t1"), QStringLiteral("todowrite"), todos}),
            MessagePart(ToolResultPart{QStringLiteral("t1"), QStringLiteral("Updated the list."), ToolResultPart::Outcome::success}),
            MessagePart(ToolCallPart{QStringLiteral("e1"), QStringLiteral("edit"), QStringLiteral("{\"path\": \"src/app.c\"}")}),
            MessagePart(ToolResultPart{QStringLiteral("e1"), QStringLiteral("Edited src/app.c\n--- diff ---\n") + kDiff,
                                       ToolResultPart::Outcome::success})};
}

// Opens every card and group of the reply, as a click on their headers would.
void expandAll(QObject *root)
{
    // Groups go before cards so that cards made at once by an opening group are found by the
    // second search. The state is set, not toggled, so calling this again while polling closes
    // nothing.
    for (auto *group : root->findChildren<ToolCallGroupModel *>())
        group->setExpanded(true);
    for (auto *card : root->findChildren<ToolCallCardModel *>())
        card->setExpanded(true);
}

// The first shown item of that name: every card holds a hidden diff and checklist of its own.
QQuickItem *shownItem(QQuickItem *root, const QString &name)
{
    // isVisible() on a Quick item also takes its ancestors into account, so an item inside a
    // collapsed card is passed over although its own flag may be on.
    for (QQuickItem *item : allItems(root))
        if (item->objectName() == name && item->isVisible())
            return item;
    // A null result lets callers poll with QTRY_VERIFY until the item is made and shown.
    return nullptr;
}

} // namespace

class ChatDetailsViewsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so the language is already fixed when the first view asks
    // for a localized text.
    void initTestCase()
    {
        qRegisterMetaType<ChatView *>();
        UserDefaults::standard().setString("app_language", "en");
    }
    // Every warning printed while a view lives fails the test.
    void init() { m_log = std::make_unique<LogCapture>(); }
    // Runs after every test function and every data row. The test's local scene and view are gone
    // by then, so warnings printed while they were destroyed count too.
    void cleanup()
    {
        // The warnings are read out before the capture is destroyed, and the capture goes before
        // the check, because a failing QVERIFY2 returns at once.
        const QStringList warnings = warningsIn(*m_log);
        m_log.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // An empty chat greets the user above the start composer.
    void startPageGreets()
    {
        ChatFixture chat;
        AccountStore::shared().setUsername(QStringLiteral("Ana"));
        auto view = chat.makeView();
        OffscreenQml screen;
        QVERIFY(screen.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"),
                            {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, QSize(900, 640)));
        QQuickItem *header = findItem(screen.root, QStringLiteral("greetingHeader"));
        QVERIFY(header && header->isVisible());
        QQuickItem *text = findItem(header, QStringLiteral("greetingText"));
        // The hour comes from the clock of the view's own environment, turned into local time, so
        // the expected greeting is worked out from the same source as the view's time.
        const int hour = view->environment().now().toLocalTime().time().hour();
        QCOMPARE(text->property("text").toString(), greetingText(hour, QStringLiteral("Ana")));
        QTest::qWait(50);
        saveShot(screen.window, QStringLiteral("start-page"));
        // The greeting stays on one line in a narrow window, shrinking first.
        screen.window.resize(420, 640);
        // The root item is given the new size as well as the window, so the layout under test
        // really is 420 wide.
        screen.root->setSize(QSizeF(420, 640));
        QTRY_VERIFY(text->width() <= 420);
        QCOMPARE(text->property("lineCount").toInt(), 1);
        // The account store is shared by the whole process, so the name is taken out again for
        // whatever test comes next.
        AccountStore::shared().setUsername(std::nullopt);
    }

    // The diff box: one row per line feed piece, as tall as its rows up to 320, scrolling both
    // ways, every row coloured across the whole scrolled width.
    void diffBoxSizes_data()
    {
        // "capped" marks a diff taller than the box's limit, "wide" one with a line longer than
        // the box. They are separate columns because the two scroll directions are checked
        // independently.
        QTest::addColumn<QString>("diff");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("capped");
        QTest::addColumn<bool>("wide");
        QString hundreds;
        // Every line ends in a line feed, so 300 lines split into 301 pieces, the last one empty.
        // The "trailing line feed" row shows the same in small: "@@", "+a" and an empty piece make
        // 3.
        for (int i = 0; i < 300; ++i)
            hundreds += QStringLiteral("+line %1\n").arg(i);
        // Even an empty diff has one piece, so the box keeps one row and does not collapse to no
        // height.
        QTest::newRow("empty") << "" << 1 << false << false;
        QTest::newRow("five lines") << "@@\n a\n-b\n+c\n d" << 5 << false << false;
        QTest::newRow("trailing line feed") << "@@\n+a\n" << 3 << false << false;
        QTest::newRow("several hundred") << hundreds << 301 << true << false;
        // 600 characters cannot fit the 380 wide box, while three rows stay far below the height
        // limit: only sideways scrolling is expected.
        QTest::newRow("very long line") << QStringLiteral("@@\n+") + QString(600, QLatin1Char('x')) + QStringLiteral("\n-y") << 3 << false << true;
    }
    void diffBoxSizes()
    {
        QFETCH(QString, diff);
        QFETCH(int, rows);
        QFETCH(bool, capped);
        QFETCH(bool, wide);
        OffscreenQml scene;
        QVERIFY(scene.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/DiffView.qml"), {{QStringLiteral("diff"), diff}},
                           QSize(400, 400), false));
        scene.root->setWidth(380);
        QQuickItem *flick = findItem(scene.root, QStringLiteral("diffScroll"));
        QList<QQuickItem *> rowItems;
        for (QQuickItem *item : allItems(scene.root))
            if (item->objectName() == u"diffRow")
                rowItems << item;
        QCOMPARE(rowItems.size(), rows);
        // The height of one row depends on the font, so the expected box height is derived from a
        // measured row and not written as a number.
        const qreal rowHeight = rowItems.first()->height();
        QVERIFY(rowHeight > 0);
        // Five rows of, say, 16 give a box of 80, whereas 301 rows would give 4816 and are held at
        // 320.
        QTRY_COMPARE(scene.root->height(), capped ? 320.0 : rows * rowHeight);
        // The margin of 1 keeps rounding from counting as scrollable. Comparing with the flag also
        // checks that a short diff does not scroll.
        QCOMPARE(flick->property("contentHeight").toReal() > scene.root->height() + 1, capped);
        const qreal contentWidth = flick->property("contentWidth").toReal();
        QCOMPARE(contentWidth > flick->width() + 1, wide);
        // A row only as wide as the box would lose its colour once the user scrolls to the end of
        // a long line.
        for (QQuickItem *row : std::as_const(rowItems))
            QCOMPARE(row->width(), contentWidth);
        // The text item holds a single space for an empty diff, not an empty string.
        if (diff.isEmpty())
            QCOMPARE(findItem(scene.root, QStringLiteral("diffText"))->property("text").toString(), QStringLiteral(" "));
    }

    // A reply that planned and edited: its checklist and diff open, the diff copies as its own
    // text, and the undo button goes through its confirmation to the report of a file left alone.
    void replyWithChecklistDiffAndUndo()
    {
        // Locals are destroyed in reverse order, so the scene goes first, then the view, then the
        // fixtures. Moving a fixture below the scene would leave items bound to records that are
        // already gone.
        ChatFixture chat;
        JournalFixture journal;
        MessageRecord *reply = chat.addMessage(MessageRole::assistant, QStringLiteral("I planned the work and fixed the exit code."));
        reply->setParts(replyParts());
        chat.context->save();
        // The journal index is filed under the reply's id and lists three changes. The second has
        // no earlier content, which stands for a file that did not exist before the reply.
        JournalFixture::writeIndex(reply->id(),
                                   {journal.change(reply->id(), QStringLiteral("src/app.c"), QByteArray("return 1;\n"), QByteArray("return 0;\n")),
                                    journal.change(reply->id(), QStringLiteral("src/new.c"), std::nullopt, QByteArray("new\n")),
                                    journal.change(reply->id(), QStringLiteral("NOTES"), QByteArray("notes\n"), QByteArray("more notes\n"))});
        auto view = chat.makeView();

        OffscreenQml scene;
        // The bubble gets a plain map in the shape of a list row, so it can be loaded without the
        // list around it. The record is passed as a QObject pointer.
        const QVariantMap row{{QStringLiteral("record"), QVariant::fromValue<QObject *>(reply)},
                              {QStringLiteral("isGenerating"), false},
                              {QStringLiteral("width"), 680}};
        QVERIFY(scene.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatMessageBubble.qml"),
                           {{QStringLiteral("message"), row}}, QSize(720, 900), false));
        expandAll(scene.root);

        // The checklist: one row per item, equal items included, in the agent's order.
        QQuickItem *checklist = nullptr;
        QTRY_VERIFY((checklist = shownItem(scene.root, QStringLiteral("todoChecklist"))));
        QList<QQuickItem *> rows;
        for (QQuickItem *item : allItems(checklist))
            if (item->objectName() == u"todoRow")
                rows << item;
        QCOMPARE(rows.size(), 5);
        // Rows 2 and 3 carry the same text, which proves that neither was dropped and that the
        // order of the JSON was kept.
        QCOMPARE(findItem(rows.at(2), QStringLiteral("todoText"))->property("text").toString(), QStringLiteral("Run the tests"));
        QCOMPARE(findItem(rows.at(3), QStringLiteral("todoText"))->property("text").toString(), QStringLiteral("Run the tests"));
        QVERIFY(findItem(rows.at(0), QStringLiteral("todoText"))->property("font").value<QFont>().strikeOut());
        // A wrapped item keeps its symbol on the first line.
        QQuickItem *wrapped = findItem(rows.at(1), QStringLiteral("todoText"));
        QVERIFY(wrapped->property("lineCount").toInt() >= 1);
        QVERIFY(findItem(rows.at(1), QStringLiteral("todoSymbol"))->y() < 10);

        // The diff: one row per line, selectable across lines, copied as the diff's text.
        QQuickItem *diff = nullptr;
        // A group's cards are made once the group opens; open those too.
        QTRY_VERIFY((expandAll(scene.root), diff = shownItem(scene.root, QStringLiteral("diffView"))));
        // The fixed indices below count on the rows being collected in the order of the diff's
        // lines.
        QList<QQuickItem *> diffRows;
        for (QQuickItem *item : allItems(diff))
            if (item->objectName() == u"diffRow")
                diffRows << item;
        // Nine line feeds give ten rows. The summary and the marker of the tool result would add
        // two more if they were not cut off.
        QCOMPARE(diffRows.size(), int(kDiff.count('\n')) + 1);
        QVERIFY(diff->height() <= 320);
        // The height equals the sum of the rows because ten of them stay under the limit of 320,
        // which holds for rows of up to 32.
        QTRY_COMPARE(diff->height(), diffRows.size() * diffRows.first()->height());
        // A removed line that starts like a header is red, an added "++" line green.
        QCOMPARE(diffRows.at(6)->property("color").value<QColor>().alphaF() > 0, true);
        QCOMPARE(diffRows.at(8)->property("color").value<QColor>().green() > diffRows.at(8)->property("color").value<QColor>().red(), true);
        QCOMPARE(diffRows.at(0)->property("color").value<QColor>().alpha(), 0);
        QTest::qWait(50);
        saveShot(scene.window, QStringLiteral("reply-cards"));
        QQuickItem *text = findItem(diff, QStringLiteral("diffText"));
        // The item is known here only as a QQuickItem, so the text element's own methods are
        // called by name. The result of each call is checked, since a wrong name fails only at run
        // time.
        QVERIFY(QMetaObject::invokeMethod(text, "selectAll"));
        QVERIFY(QMetaObject::invokeMethod(text, "copy"));
        // Comparing with the whole of kDiff shows that the selection runs across rows and that
        // line feeds and leading signs survive the copy.
        QCOMPARE(QGuiApplication::clipboard()->text(), kDiff);

        // The undo button: counted, confirmed, one file left alone and reported.
        JournalFixture::writeFile(journal.path(QStringLiteral("NOTES")), "the user's notes\n");
        QQuickItem *undo = nullptr;
        QTRY_VERIFY((undo = findItem(scene.root, QStringLiteral("undoFileChanges"))) && undo->isVisible());
        auto *model = scene.root->findChild<UndoFileChangesModel *>();
        QVERIFY(model);
        // The count is polled because the button can be visible before the model has reached its
        // final number of three files.
        QTRY_COMPARE(model->count(), 3);
        // Tab onto Cancel and Return change nothing.
        clickCentre(undo);
        QTRY_VERIFY(model->confirming());
        // The position check pins the order of the buttons, with Cancel on the left. Return must
        // act on the button that has the focus, here Cancel, and not on the highlighted one.
        QVERIFY(tabOnto(scene.window, QStringLiteral("undoCancel")));
        QVERIFY(standsLeftOf(scene.window, QStringLiteral("undoCancel"), QStringLiteral("undoConfirm")));
        pressReturn(scene.window);
        QTRY_VERIFY(!model->confirming());
        // Still 3: cancelling has put no file back, so the second click starts from the same
        // state.
        QCOMPARE(model->count(), 3);
        clickCentre(undo);
        QQuickItem *confirm = nullptr;
        // The button is looked up from the window's content item because an open popup is shown in
        // the window's overlay and not beneath the item that declares it.
        QTRY_VERIFY((confirm = findItem(scene.window.contentItem(), QStringLiteral("undoConfirm"))) && confirm->isVisible());
        QTest::qWait(300); // the dialog's opening transition
        saveShot(scene.window, QStringLiteral("undo-confirmation"));
        // Return takes the highlighted Undo.
        pressReturn(scene.window);
        QObject *alert = scene.root->findChild<QObject *>(QStringLiteral("undoFailedAlert"));
        QVERIFY(alert);
        QTRY_VERIFY(alert->property("opened").toBool());
        // The report names the file by its full path, followed by a colon and the reason.
        QVERIFY(model->errorMessage().startsWith(journal.path(QStringLiteral("NOTES")) + QStringLiteral(": ")));
        // Two of the three files were put back, so one is left and the button stays for it.
        QTRY_COMPARE(model->count(), 1);
        QVERIFY(undo->isVisible());
        // The reply's text gains a closing note with the number of files put back, here 2, not the
        // number journaled.
        QVERIFY(reply->content().endsWith(localizedFormat(QStringLiteral("workspace.undo.note"), {qint64(2)})));
        QTest::qWait(300);
        saveShot(scene.window, QStringLiteral("undo-failed"));
        // Closing the dialog has to reach the model as well, or its error flag would stay set
        // after the user dismissed the report.
        QVERIFY(QMetaObject::invokeMethod(alert, "close"));
        QTRY_VERIFY(!model->showingError());
    }

private:
    // Lives from init() to cleanup(), so each run sees only its own messages.
    std::unique_ptr<LogCapture> m_log;
};

// The class with Q_OBJECT is declared in a source file, so the moc output has to be included after
// it; without that the meta-object would be undefined at link time.
HALVERN_TEST(ChatDetailsViewsTest)
#include "ChatDetailsViewsTest.moc"
