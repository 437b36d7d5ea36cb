/*
 * Builds stories in the service fake, loads the QML for the story screen or the story list's cards
 * into an offscreen window, and checks what is visible, focused or typed against the view object
 * and the requests the fake recorded. Data goes into the fake first, the store or story then loads
 * it, and the view or list model is handed to the QML as a property. That object is declared
 * before the window, so it outlives the items bound to it. Log capture starts before the QML is
 * loaded, and each test ends by requiring that it holds no warnings.
 */
#include "CardKeys.h"
#include "OffscreenQml.h"
#include "QuickItems.h"
#include "RoleplayEngineTestSupport.h"
#include "TestRegistry.h"

#include "platform/log/LogCapture.h"
#include "roleplay/chat/RoleplayChatView.h"
#include "roleplay/chat/RoleplayMessageListModel.h"
#include "roleplay/portraits/RoleplayAlbum.h"
#include "roleplay/stories/RoleplayStoryListModel.h"
#include "roleplay/store/RoleplayStore.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

namespace {

// The name is a QML type without its suffix: "RoleplayChatScreen" becomes
// qrc:/qt/qml/Halvern/Roleplay/RoleplayChatScreen.qml.
QString moduleUrl(const QString &name)
{
    return QStringLiteral("qrc:/qt/qml/Halvern/Roleplay/") + name + QStringLiteral(".qml");
}

// Saves what the window shows when HALVERN_SCREENSHOT_DIR names a folder.
void screenshot(test::OffscreenQml &qml, const QString &name)
{
    // An unset variable and an empty one both read as an empty string, so an ordinary run returns
    // here without the wait below.
    const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    // mkpath also creates parent folders and succeeds when the folder is already there, so several
    // tests can share it.
    QDir().mkpath(folder);
    // The wait runs the event loop, so pending frames are drawn before the window is grabbed.
    QTest::qWait(300);
    qml.window.grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// An item that does not exist and one that is hidden both give false. isVisible takes hidden
// parents into account, but not opacity or whether the item is scrolled out of view.
bool shows(QQuickItem *root, const QString &name)
{
    QQuickItem *item = test::findItem(root, name);
    return item && item->isVisible();
}

// The list's bottom row lies inside its visible part.
bool atEnd(QQuickItem *root)
{
    QQuickItem *list = test::findItem(root, QStringLiteral("messageList"));
    QQuickItem *bottom = test::findItem(root, QStringLiteral("bottomRow"));
    // While the screen is still being built the list or the row may not exist yet; that counts as
    // not at the end, so callers can poll this function.
    if (!list || !bottom || !bottom->isVisible())
        return false;
    // Mapping into the list gives a position relative to its visible part, not its content. For a
    // list 600 high, a bottom edge at 600.4 passes because half a pixel is left for rounding, 601
    // is below the view, and a negative value means the row has gone out at the top.
    const QPointF end = bottom->mapToItem(list, QPointF(0, bottom->height()));
    return end.y() <= list->height() + 0.5 && end.y() >= 0;
}

// Ann's reply, streamed piece by piece with a frame asked for after each; every fifth piece
// begins a new line.
void startReply(RoleplayStory &story)
{
    // Must run before streamReply, whose pieces belong to the participant announced here. The
    // streaming tests send no end event, so the story stays generating until it is torn down.
    story.setGenerating(true);
    story.applyStreamEvent(RoleplayStreamEvent{RoleplayStreamEvents::ParticipantStart{"p_ann", "Ann"}}, true);
}

void streamReply(RoleplayStory &story, QQuickWindow &window, int pieces)
{
    // The count begins at 0 in each call, so pieces 4, 9, 14 and so on start a line: 5 pieces make
    // one new line, 40 make eight and 60 make twelve.
    for (int n = 0; n < pieces; ++n) {
        const QString piece = n % 5 == 4 ? QStringLiteral("\n*nods* ") : QStringLiteral("the tide turns ");
        story.applyStreamEvent(RoleplayStreamEvent{RoleplayStreamEvents::Delta{"p_ann", piece}}, true);
        // The frame request and the short wait let the list lay out between pieces. Without them
        // the whole reply would arrive before the list had a chance to react, and following line
        // by line would not be tested.
        window.requestUpdate();
        QTest::qWait(5);
    }
}

// The ids p_ann and p_bo are the ones openStory gives its lines and startReply streams under, so
// they have to stay in step.
json groupConfig()
{
    return {{"participants", json::array({{{"id", "user"}, {"isUser", true}, {"name", "Mara"}},
                                          {{"id", "p_ann"}, {"name", "Ann"}},
                                          {{"id", "p_bo"}, {"name", "Bo"}}})},
            {"affectionEnabled", true}};
}

} // namespace

// The story screen offscreen over stories of the service fake: a group chat with its toasts,
// a story-mode story, and a turn that streams while the list follows its end, without a QML
// warning.
class RoleplayChatScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Made anew for each test, while the service fake is started once for the class. It is
    // declared after m_service and so destroyed before the fake that it works against.
    std::unique_ptr<test::RoleplaySetupWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_world->store; }

    // Fills the story with rounds of three lines: index 0 is the player, 1 is Ann, 2 is Bo, then
    // again from 3. With 3 lines, message 1 is therefore Ann's and the last one is Bo's, which
    // later tests rely on.
    RoleplayStory *openStory(const json &config, int lines)
    {
        const auto [id, story] = test::openStory(fake(), store(), config);
        for (int line = 0; line < lines; ++line) {
            const bool player = line % 3 == 0;
            fake().roleplay().addMessage(id, {{"role", player ? "user" : "assistant"},
                                              {"content", player ? "Where did you find this map?"
                                                                 : "*leans in* It was folded inside the old atlas. "
                                                                   "Nobody has opened that book in years."},
                                              {"participantId", player ? "user" : (line % 3 == 1 ? "p_ann" : "p_bo")},
                                              {"characterName", player ? "" : (line % 3 == 1 ? "Ann" : "Bo")}});
        }
        // The lines were written to the fake only, so the load has to come after them for the
        // story to hold them.
        await(story->load());
        return story;
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        // The reset comes before the new world is built, so stories, turns and request counts of
        // the test before do not carry over.
        fake().reset();
        m_world = std::make_unique<test::RoleplaySetupWorld>(fake());
        m_world->groups = {test::RoleplaySetupWorld::group("Corvina", {"corvina-1", "corvina-2"})};
    }
    // Qt Test calls this after the test function has returned, so the view and the window, which
    // are locals there, are gone before the store they refer to.
    void cleanup() { m_world.reset(); }

    void groupChatWithToasts()
    {
        RoleplayStory *story = openStory(groupConfig(), 9);
        RoleplayChatView view(*story, store(), m_world->models());
        // Both notices are set before the QML exists, so the screen has to pick up toasts that are
        // already waiting, not only ones that arrive later.
        story->setAffectionNotice(RoleplayStory::AffectionNotice{QUuid::createUuid(), "Ann", 5, 25, RoleplayAffection::Stage::familiar});
        story->setNewCharacterNotice(RoleplayStory::NewCharacterNotice{QUuid::createUuid(), "Cy"});
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(moduleUrl("RoleplayChatScreen"), {{"view", QVariant::fromValue(&view)}}, QSize(900, 700)));
        QTRY_VERIFY(shows(qml.root, "affectionToast"));
        QVERIFY(shows(qml.root, "newCharacterToast"));
        // No presence notice was set. This guards against a screen that shows its toasts
        // regardless of the notices.
        QVERIFY(!shows(qml.root, "presenceToast"));
        QVERIFY(shows(qml.root, "speakerStrip"));
        QCOMPARE(test::findItem(qml.root, "storyTitle")->property("text").toString(), QStringLiteral("Tale"));
        QTRY_VERIFY(atEnd(qml.root)); // the list opens at its end
        screenshot(qml, "story-group-toast");
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    void storyModeStory()
    {
        // Only storyMode differs from the group chat's configuration; the cast is the same.
        json config = groupConfig();
        config["storyMode"] = true;
        const auto [id, story] = test::openStory(fake(), store(), config);
        // The narrator's line and Ann's share the turn id t1, so they are two lines of one turn.
        // The narrator is not among the configured participants.
        fake().roleplay().addMessage(id, {{"role", "assistant"}, {"characterName", "旁白"}, {"participantId", "narrator"},
                                          {"turnId", "t1"},
                                          {"content", "Rain drums on the harbour roofs as the lamps come on one by one."}});
        fake().roleplay().addMessage(id, {{"role", "assistant"}, {"characterName", "Ann"}, {"participantId", "p_ann"},
                                          {"turnId", "t1"}, {"content", "“You came after all.” *She sets down the lantern.*"}});
        // This line has to stay the last one added, because the retry button is expected only on
        // account of it.
        fake().roleplay().addMessage(id, {{"role", "user"}, {"content", "I follow her inside."}, {"inputMode", "director"}});
        // The summary is patched in before the load below; it is what the summary row is shown
        // for.
        fake().roleplay().patchStory(id, {{"roleplaySummary", "Mara met Ann at the harbour and learned of the map."}});
        await(story->load());
        RoleplayChatView view(*story, store(), m_world->models());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(moduleUrl("RoleplayChatScreen"), {{"view", QVariant::fromValue(&view)}}, QSize(900, 700)));
        QTRY_VERIFY(shows(qml.root, "summaryRow"));
        QTRY_VERIFY(shows(qml.root, "retryButton")); // the last line is the player's
        screenshot(qml, "story-mode");
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // A streamed reply keeps the end in view line after line; a reader who scrolled up stays
    // where they are while the reply goes on.
    void streamedTextIsFollowedUnlessTheReaderScrolledAway()
    {
        RoleplayStory *story = openStory(groupConfig(), 12);
        RoleplayChatView view(*story, store(), m_world->models());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(moduleUrl("RoleplayChatScreen"), {{"view", QVariant::fromValue(&view)}}, QSize(900, 700)));
        QQuickItem *root = qml.window.contentItem();
        QQuickItem *list = test::findItem(root, QStringLiteral("messageList"));
        // The list must have reached its end before the reply starts, or the rounds below would
        // count an unfinished opening as falling behind.
        QTRY_VERIFY(atEnd(root));

        startReply(*story);
        const auto stream = [&](int pieces) { streamReply(*story, qml.window, pieces); };
        int linesBehind = 0;
        // Twelve rounds of 5 pieces make 60 pieces and twelve new lines, with one check per round.
        for (int round = 0; round < 12; ++round) {
            stream(5);
            // Asked once, without polling: a list that catches up only later is counted as behind.
            // Counting instead of failing at once lets the final comparison report how many rounds
            // were affected.
            if (!atEnd(root))
                ++linesBehind;
        }
        QCOMPARE(linesBehind, 0);
        // The end was placed; a placement still to run would take the reader back down.
        QTRY_VERIFY(atEnd(root) && !list->property("settling").toBool());

        // The reader scrolls to the top (as the list reports a reader's scrolling): the reply
        // goes on below without moving the list.
        const double top = list->property("originY").toDouble() - list->property("topMargin").toDouble();
        // A ListView's content need not begin at 0, because originY can move as rows are created.
        // With an origin of -300 and a top margin of 12, the top is at -312.
        list->setProperty("contentY", top);
        // Setting contentY from code is not a reader's scrolling, so the view is told by hand: the
        // content's height, an offset of 0 and the visible height. It must then stop regarding
        // itself as near the bottom.
        view.updateScrollGeometry(list->property("contentHeight").toDouble(), 0, list->height());
        QVERIFY(!view.isNearBottom());
        // Read back from the list instead of reusing top, so the later comparison starts from the
        // position the list really took.
        const double readerAt = list->property("contentY").toDouble();
        stream(40);
        // Leaves time for a late placement to show itself before the position is compared.
        QTest::qWait(50);
        QCOMPARE(list->property("contentY").toDouble(), readerAt);
        // Confirms that the end really is out of view, so the unchanged position does not come
        // from a list too short to scroll.
        QVERIFY(!atEnd(root));
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // After a long streamed reply, the reader drags the list back up with the mouse.
    void theListCanBeDraggedAfterAStreamedReply()
    {
        RoleplayStory *story = openStory(groupConfig(), 12);
        RoleplayChatView view(*story, store(), m_world->models());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(moduleUrl("RoleplayChatScreen"), {{"view", QVariant::fromValue(&view)}}, QSize(900, 700)));
        QQuickItem *root = qml.window.contentItem();
        QQuickItem *list = test::findItem(root, QStringLiteral("messageList"));
        QTRY_VERIFY(atEnd(root));

        startReply(*story);
        // Sixty pieces add twelve lines, so the drag starts on a list that has been following a
        // growing last row.
        streamReply(*story, qml.window, 60);
        QTRY_VERIFY(atEnd(root));
        const double endY = list->property("contentY").toDouble();
        // The mouse functions take window coordinates, so the point is mapped from the list to the
        // scene. Starting a third of the way down leaves room below for the drag.
        const QPoint at = list->mapToScene(QPointF(list->width() / 2, list->height() / 3)).toPoint();
        // Ten moves of 40 pixels follow, 400 in all. A list takes over a press only once the
        // pointer has travelled past the drag threshold, so a press and a release alone would be a
        // click.
        QTest::mousePress(&qml.window, Qt::LeftButton, {}, at);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(&qml.window, at + QPoint(0, step * 40), 10);
        // Released where the last move ended, so the release adds no movement of its own.
        QTest::mouseRelease(&qml.window, Qt::LeftButton, {}, at + QPoint(0, 400));
        // The list may glide on after the release; its position is read only once it rests.
        QTRY_VERIFY(!list->property("moving").toBool());
        // Dragging down moves towards earlier lines, which lowers contentY. Asking for 200 of the
        // 400 pixels allows for the drag threshold, yet fails if the list springs back to its end.
        QVERIFY(list->property("contentY").toDouble() < endY - 200);
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // The screen's sheets open from its flags and close again: memory, join, a participant.
    void storySheetsOpenAndClose()
    {
        RoleplayStory *story = openStory(groupConfig(), 3);
        RoleplayChatView view(*story, store(), m_world->models());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(moduleUrl("RoleplayChatScreen"), {{"view", QVariant::fromValue(&view)}}, QSize(900, 760)));
        QQuickItem *root = qml.window.contentItem();
        // The view's flag opens the sheet, and the sheet's own button must turn the flag off
        // again. Both directions are checked for each sheet.
        view.setShowingMemory(true);
        QTRY_VERIFY(shows(root, "memorySheet"));
        // The button is looked up inside its sheet because the memory and join sheets both name
        // theirs cancelButton.
        QVERIFY(test::clickSettled(test::findItem(root, "memorySheet"), "cancelButton"));
        QTRY_VERIFY(!view.showingMemory());

        view.setShowingJoin(true);
        QTRY_VERIFY(shows(root, "joinSheet"));
        QVERIFY(test::clickSettled(test::findItem(root, "joinSheet"), "cancelButton"));
        QTRY_VERIFY(!view.showingJoin());

        // tapAvatar takes the id of a message, not of a participant. Message 1 is Ann's, so the
        // sheet must find its way from the line to her name.
        view.tapAvatar(QString::fromStdString(fake().roleplay().messages(story->sessionID().toStdString())[1]["id"]));
        QTRY_VERIFY(shows(root, "participantSheet"));
        QCOMPARE(test::findItem(root, "participantName")->property("text").toString(), QStringLiteral("Ann"));
        screenshot(qml, "story-participant-sheet");
        QVERIFY(test::clickSettled(test::findItem(root, "participantSheet"), "doneButton"));
        // This sheet has no flag of its own: an empty participant id is its closed state.
        QTRY_VERIFY(view.infoParticipantID().isEmpty());
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // The story's two questions about a line are the confirmation card: Cancel left of the
    // highlighted action, Return takes the action unless Tab put the keyboard on Cancel, which
    // it then presses, and nothing reaches the service.
    void theLinesQuestionsAnswerTheKeys_data()
    {
        // The two columns span all four cases, so each question is tried with both answers.
        QTest::addColumn<bool>("regenerate"); // else delete from here
        QTest::addColumn<bool>("onCancel");
        QTest::newRow("Regenerate, Return") << true << false;
        QTest::newRow("Regenerate, on Cancel") << true << true;
        QTest::newRow("Delete from here, Return") << false << false;
        QTest::newRow("Delete from here, on Cancel") << false << true;
    }
    void theLinesQuestionsAnswerTheKeys()
    {
        QFETCH(bool, regenerate);
        QFETCH(bool, onCancel);
        RoleplayStory *story = openStory(groupConfig(), 3);
        const std::string id = story->sessionID().toStdString();
        RoleplayChatView view(*story, store(), m_world->models());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(moduleUrl("RoleplayChatScreen"), {{"view", QVariant::fromValue(&view)}}, QSize(900, 760)));
        // Ann's line, the second of three.
        const QString line = QString::fromStdString(fake().roleplay().messages(id)[1]["id"]);
        // The card is asked for only once the screen is up, so the keys meet a finished window.
        QTRY_VERIFY(shows(qml.root, "messageList"));
        if (regenerate)
            view.requestRegenerate(line);
        else
            view.requestDeleteFromHere(line);
        // Returns an empty string on success and otherwise what went wrong, which the next line
        // reports as the failure text.
        const QString failure = test::answerFromKeys(qml.window, "confirmCancel", "confirmAction", onCancel);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Either answer has to clear the question. A candidate left behind would keep the card
        // open.
        QTRY_VERIFY(!view.hasRegenerateCandidate() && !view.hasDeleteCandidate());
        QTRY_VERIFY(!test::findItem(qml.window.contentItem(), "confirmAction", true));
        if (onCancel) {
            // After Cancel the three lines are still stored and no turn was requested.
            QVERIFY(!story->isBusy());
            QCOMPARE(fake().roleplay().messages(id).size(), size_t(3));
            QVERIFY(fake().story().turns().empty());
        } else if (regenerate) {
            // The request travels to the fake asynchronously, so its arrival is polled. Its
            // trigger tells a regeneration from an ordinary turn.
            QTRY_COMPARE(fake().story().turns().size(), size_t(1));
            QCOMPARE(fake().story().turns().back().value("trigger", ""), "regenerate");
        } else {
            // Deleting from the second of three lines takes that line and the one after it, so 3
            // becomes 1.
            QTRY_COMPARE(fake().roleplay().messages(id).size(), size_t(1));
        }
        // Work started by the action has to end before the view and the story go out of scope.
        QTRY_VERIFY(!story->isBusy());
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // The story list's rename and delete are the confirmation card: Return in the title field
    // saves it, Return deletes, and Tab onto Cancel then Return leaves the story as it was.
    void theStoryListsQuestionsAnswerTheKeys_data()
    {
        QTest::addColumn<bool>("rename"); // else delete
        QTest::addColumn<bool>("onCancel");
        QTest::newRow("Rename, Return in the field") << true << false;
        QTest::newRow("Rename, on Cancel") << true << true;
        QTest::newRow("Delete, Return") << false << false;
        QTest::newRow("Delete, on Cancel") << false << true;
    }
    void theStoryListsQuestionsAnswerTheKeys()
    {
        QFETCH(bool, rename);
        QFETCH(bool, onCancel);
        // The story is added to the fake directly, so the store must refresh before the list model
        // has a row for it.
        const QString id = QString::fromStdString(fake().roleplay().addStory({{"kind", "roleplay"}, {"title", "Tale"}}));
        await(store().refresh());
        RoleplayStoryListModel list(store());
        QCOMPARE(list.count(), 1);
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(moduleUrl("RoleplayStoryActions"), {{"stories", QVariant::fromValue(&list)}}, QSize(700, 500)));
        // Renaming has buttons of its own, while deleting uses the same card names as the
        // questions in the story screen.
        const QString cancel = rename ? QStringLiteral("cancelStoryTitle") : QStringLiteral("confirmCancel");
        const QString action = rename ? QStringLiteral("saveStoryTitle") : QStringLiteral("confirmAction");
        if (rename) {
            list.beginRename(id);
            QQuickItem *field = nullptr;
            // The assignment sits inside the polled condition: it is repeated until the field
            // exists and holds the focus. Keys sent earlier would go to another item or to none.
            QTRY_VERIFY((field = test::findItem(qml.window.contentItem(), "renameStoryField", true)) && field->hasActiveFocus());
            // Selecting the old title makes the typing replace it; otherwise the letters would be
            // added to "Tale".
            QTest::keySequence(&qml.window, QKeySequence::SelectAll);
            // Going through a QByteArray yields exactly three characters. Looping over the literal
            // itself would also send its terminating null as a key.
            for (const char c : QByteArray("Sea"))
                QTest::keyClick(&qml.window, c);
        } else {
            list.beginDelete(id);
        }
        const QString failure = test::answerFromKeys(qml.window, cancel, action, onCancel);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY(!test::findItem(qml.window.contentItem(), action, true));
        // An empty id means that no question is open, and both must be empty whichever one was
        // asked.
        QVERIFY(list.renameTargetID().isEmpty() && list.deleteTargetID().isEmpty());
        if (rename) {
            const QString title = onCancel ? QStringLiteral("Tale") : QStringLiteral("Sea");
            QTRY_COMPARE(list.data(list.index(0), RoleplayStoryListModel::titleRole).toString(), title);
            // The fake was reset in init, so the count covers this test alone: one PATCH for a
            // saved title, none after Cancel.
            QCOMPARE(fake().core().count("PATCH", "*"), size_t(onCancel ? 0 : 1));
        } else {
            // The row goes only after the service has answered, so the count is polled; after
            // Cancel it stays at 1.
            QTRY_COMPARE(list.count(), onCancel ? 1 : 0);
            QCOMPARE(fake().core().count("DELETE", "*"), size_t(onCancel ? 0 : 1));
        }
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // Tab moves the focus on from the story's input field, as from any field of a form, and
    // Shift+Tab comes back: the text holds what was typed, with no tab in it.
    void tabLeavesTheInputField()
    {
        RoleplayStory *story = openStory(groupConfig(), 3);
        RoleplayChatView view(*story, store(), m_world->models());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(moduleUrl("RoleplayChatScreen"), {{"view", QVariant::fromValue(&view)}}, QSize(900, 760)));
        QQuickItem *field = nullptr;
        // A width above 0 shows that the field has been laid out, not merely created.
        QTRY_VERIFY((field = test::findItem(qml.root, "inputField", true)) && field->width() > 0);
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(&qml.window, Qt::Key_A);
        QTest::keyClick(&qml.window, Qt::Key_Tab);
        QVERIFY2(!field->hasActiveFocus(), "Tab stayed in the input field");
        // The focus must have moved to some other item. If it were simply lost, Shift+Tab would
        // have no place to come back from.
        QVERIFY(qml.window.activeFocusItem());
        // Qt reports Shift+Tab as the key Backtab, so that is the key to send along with the
        // modifier.
        QTest::keyClick(&qml.window, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(&qml.window, Qt::Key_B);
        // "ab" also shows that coming back kept the cursor behind the "a" and did not select it; a
        // selected "a" would have been replaced by the "b".
        QCOMPARE(view.inputText(), QStringLiteral("ab"));
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // The album button opens the story's album; a ready scene in it opens the portrait viewer,
    // and Done closes the album again.
    void theAlbumOpensFromTheStory()
    {
        RoleplayStory *story = openStory(groupConfig(), 3);
        const std::string id = story->sessionID().toStdString();
        // The session id ties the scene to this story, and it is added before the album is opened,
        // so the album's first load finds it.
        fake().portraits().addPortrait({{"id", "scene-1"}, {"kind", "cg"}, {"status", "ready"}, {"sessionId", id},
                                        {"participantId", "p_ann"}, {"participantName", "Ann"}});
        RoleplayChatView view(*story, store(), m_world->models());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(moduleUrl("RoleplayChatScreen"), {{"view", QVariant::fromValue(&view)}}, QSize(900, 760)));
        QQuickItem *root = qml.window.contentItem();
        QVERIFY(!shows(root, "albumView"));
        QVERIFY(test::clickSettled(root, "albumTool"));
        QTRY_VERIFY(view.showingAlbum());
        QTRY_VERIFY(shows(root, "albumView"));
        // The story's own album, the one the store keeps for it.
        QTRY_VERIFY(store().album(RoleplayAlbumScope::session(story->sessionID()))->hasLoaded());
        // The item's name is "scene-" followed by the portrait's id, and the id is itself scene-1.
        QTRY_VERIFY(shows(root, "scene-scene-1"));
        // Bo has no portrait here but is listed all the same: the characters come from the cast,
        // not from the pictures.
        QVERIFY(shows(root, "character-p_ann") && shows(root, "character-p_bo"));
        screenshot(qml, "story-album");
        QVERIFY(test::clickSettled(root, "scene-scene-1"));
        QTRY_VERIFY(shows(root, "viewerTitle"));
        // Escape may close only the viewer on top; the album beneath must still be open
        // afterwards.
        QTest::keyClick(&qml.window, Qt::Key_Escape);
        QTRY_VERIFY(!shows(root, "viewerTitle"));
        QVERIFY(shows(root, "albumView"));
        QVERIFY(test::clickSettled(root, "albumDone"));
        QTRY_VERIFY(!view.showingAlbum());
        QTRY_VERIFY(!shows(root, "albumView"));
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }
};

// A class with Q_OBJECT that is declared in a source file needs its moc output included after it,
// which the next line does.
HALVERN_TEST(RoleplayChatScreenTest)
#include "RoleplayChatScreenTest.moc"
