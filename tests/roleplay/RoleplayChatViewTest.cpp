/*
 * Exercises the story screen's view object without any window, by changing the story underneath it
 * and reading back its derived values, its input field and the requests the service fake counted.
 * Some tests stay with the bare story s1 from init and set its state directly; those that need
 * real requests open a story in the fake and call makeView again for its id. Toasts and waiting
 * saves run on a manual clock, so a test has to advance that clock and also let the event loop run
 * before it can see their effect. The view refers to the story and the store, so it is torn down
 * before them.
 */
#include "RoleplayEngineTestSupport.h"
#include "TestRegistry.h"

#include "roleplay/chat/RoleplayChatView.h"
#include "roleplay/chat/RoleplayMessageListModel.h"
#include "roleplay/chat/RoleplayStoryToasts.h"
#include "roleplay/store/RoleplayStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using json = nlohmann::json;
using namespace std::chrono_literals;
using halvern::test::await;

namespace {

// Builds a session record in memory, without the service. Keys in extra replace whole top-level
// values: {"model": "m-b"} adds a model, while a roleplayConfig given here would replace the
// standard one entirely instead of merging with it.
RoleplaySession sessionWith(json extra = json::object())
{
    json raw = {{"id", "s1"}, {"title", "Tale"}, {"roleplayConfig", test::storyConfig()}};
    // update throws on anything that is not an object, so other values leave the basic record as
    // it is.
    if (extra.is_object())
        raw.update(extra);
    return RoleplaySession(raw);
}

RoleplayMessage line(json object)
{
    return RoleplayMessage(std::move(object));
}

} // namespace

// The story screen's state: derived values, toasts, hand-backs, the nickname save, sending,
// editing and stopping, over a story of the library store against the service fake.
class RoleplayChatViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Optional so that each test can build a new world in place and drop it in cleanup.
    std::optional<test::RoleplayStoreWorld> m_world;
    std::unique_ptr<RoleplayChatView> m_view;
    // Read by the lambdas of models() on every call, so a test can change the offered models after
    // the view was made.
    QList<RoleplayModelGroup> m_groups;
    // Not owned here: makeView takes it from the store, and it is valid only while m_world lives.
    RoleplayStory *m_story = nullptr;

    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStory &story() { return *m_story; }
    RoleplayChatView &view() { return *m_view; }
    RoleplayModelSource models()
    {
        // The default is the first model of the first group, here m-a, or an empty string without
        // groups. A list that is not empty needs at least one model in its first group.
        return {[this] { return m_groups; }, [this] { return m_groups.isEmpty() ? QString() : m_groups[0].models[0].id; }};
    }
    void makeView(const QString &storyID = QStringLiteral("s1"))
    {
        // Can be called again within a test to move to another story. The new view is built before
        // the assignment destroys the old one, so for a moment both exist.
        m_story = m_world->store.story(storyID);
        m_view = std::make_unique<RoleplayChatView>(*m_story, m_world->store, models(), *m_world->time);
    }
    static RoleplayModelGroup group(const QStringList &ids)
    {
        return test::RoleplaySetupWorld::group(QStringLiteral("Service"), ids);
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        fake().reset();
        // With the manual clock no wait inside the story or the view ends by itself, which makes
        // toast lifetimes exact and independent of the machine's speed.
        m_world.emplace(fake(), test::StoreTime::manual);
        m_groups = {group({"m-a", "m-b"})};
        makeView();
    }
    void cleanup()
    {
        // The view holds references into the world, so it has to go first.
        m_view.reset();
        // The toasts' cancelled waits end on the manual clock before it goes.
        QTest::qWait(20);
        m_world.reset();
    }

    void aStoryWithoutSessionShowsNothingOfItsOwn()
    {
        // The story s1 exists in the store but has no session record. Each derived value must cope
        // with that and come out empty instead of reading a record that is not there.
        QCOMPARE(view().title(), QString());
        QVERIFY(view().orderedParticipants().isEmpty());
        QVERIFY(view().affectionValues().isEmpty());
        QVERIFY(view().stageEventsByMessage().isEmpty());
        QVERIFY(!view().showsSpeakerStrip());
        QCOMPARE(view().regenerateMessageKey(), QStringLiteral("roleplay.chat.regenerate.message"));
        // With no stored model to look at, the first offered one is used.
        QCOMPARE(view().model(), QStringLiteral("m-a"));
    }

    void modelFallsBackToTheDefault_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("withOptions");
        QTest::addColumn<QString>("expected");
        // "gone" appears twice: with options it is not among them and gives way to m-a, without
        // options there is nothing to check it against and it is kept.
        QTest::newRow("offered") << QVariant("m-b") << true << "m-b";
        QTest::newRow("not offered") << QVariant("gone") << true << "m-a";
        QTest::newRow("no options keeps it") << QVariant("gone") << false << "gone";
        QTest::newRow("empty") << QVariant("") << true << "m-a";
        QTest::newRow("not a string") << QVariant(7) << true << "m-a";
    }
    void modelFallsBackToTheDefault()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, withOptions);
        QFETCH(QString, expected);
        // Clearing the list after the view was made still takes effect, because the model source
        // reads m_groups at each call.
        if (!withOptions)
            m_groups.clear();
        // The number 7 stands for a record whose model has the wrong type; it must be treated like
        // an empty one, not cause an error.
        const json model = stored.typeId() == QMetaType::QString ? json(stored.toString().toStdString()) : json(7);
        story().setSession(sessionWith({{"model", model}}));
        QCOMPARE(view().model(), withOptions || expected != "m-a" ? expected : QString());
    }

    void costSectionNeedsRequests_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("requests");
        QTest::addColumn<bool>("withSince");
        QTest::addColumn<bool>("shows");
        // Absent means that no cost was set at all, which is a different state from a cost with
        // zero requests; both hide the section.
        QTest::newRow("absent") << false << qint64(0) << false << false;
        QTest::newRow("no requests") << true << qint64(0) << true << false;
        QTest::newRow("requests, no since") << true << qint64(3) << false << true;
        QTest::newRow("requests and since") << true << qint64(3) << true << true;
    }
    void costSectionNeedsRequests()
    {
        QFETCH(bool, present);
        QFETCH(qint64, requests);
        QFETCH(bool, withSince);
        QFETCH(bool, shows);
        if (present) {
            // The first amount is the same in each row with a cost, so the number of requests
            // alone decides whether the section shows.
            UsageCostAPI::SessionCost cost{500000, requests, 0, std::nullopt};
            if (withSince)
                cost.since = QDateTime::fromSecsSinceEpoch(1767225600);
            story().setCost(cost);
        }
        // The row without requests does carry a since value, and its text must stay empty too: it
        // needs both a visible section and a date.
        QCOMPARE(view().showsCost(), shows);
        QCOMPARE(view().costText().isEmpty(), !shows);
        QCOMPARE(view().costSinceText().isEmpty(), !(shows && withSince));
    }

    void copyAllNeedsCommittedLines()
    {
        story().setSession(sessionWith());
        // A pending line is on the screen but not yet committed, so there is nothing to copy.
        story().setPending({line({{"id", "local-1"}, {"role", "user"}, {"content", "hi"}})});
        QVERIFY(!view().canCopyAll());
        // The marker text shows whether copyAll left the clipboard alone; an empty clipboard could
        // not tell a skipped copy from an empty one.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        view().copyAll();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        story().setMessages({line({{"id", "m1"}, {"role", "assistant"}, {"content", "Hello"}, {"characterName", "Ann"}})});
        QVERIFY(view().canCopyAll());
        view().copyAll();
        // Compared with the story's own transcript, so this test pins where the text comes from
        // and not how it is worded.
        QCOMPARE(QGuiApplication::clipboard()->text(), story().transcript());
    }

    void aReplacingToastGetsAFullLifetime()
    {
        story().setNewCharacterNotice(RoleplayStory::NewCharacterNotice{QUuid::createUuid(), "Cy"});
        m_world->time->advance(1000ms);
        // Lets the first toast's wait react to the new time before a second notice replaces it.
        QCoreApplication::processEvents();
        // The notice has a new id, which is what sets it apart from the one it replaces.
        story().setNewCharacterNotice(RoleplayStory::NewCharacterNotice{QUuid::createUuid(), "Di"});
        QCoreApplication::processEvents();
        QCOMPARE(view().toasts()->newCharacter().value("name").toString(), QStringLiteral("Di"));
        m_world->time->advance(2500ms); // 3.5 s after the first: the second stays
        QCoreApplication::processEvents();
        // If the wait of the first toast were still running, it would clear the second one here,
        // after only 2.5 seconds of its life.
        QVERIFY(story().newCharacterNotice().has_value());
        m_world->time->advance(1000ms); // 3.5 s after the second
        QTRY_VERIFY(!story().newCharacterNotice().has_value());
    }

    void toastsExpireIndependently()
    {
        // Both notices start at the same moment, so the difference in their ends comes from their
        // own lifetimes: affection is over by 2500 ms, the stage event only by 4000 ms.
        story().setAffectionNotice(RoleplayStory::AffectionNotice{QUuid::createUuid(), "Ann", 5, 25, RoleplayAffection::Stage::familiar});
        story().setStageEventNotice(RoleplayStory::StageEventNotice{QUuid::createUuid(), "Ann", RoleplayAffection::Stage::familiar, std::nullopt});
        QCOMPARE(view().toasts()->affection().value("newStage").toString(), QStringLiteral("familiar"));
        m_world->time->advance(2500ms);
        QTRY_VERIFY(!story().affectionNotice().has_value());
        // The expiry of one toast must not take the other with it.
        QVERIFY(story().stageEventNotice().has_value());
        m_world->time->advance(1500ms);
        QTRY_VERIFY(!story().stageEventNotice().has_value());
    }

    void presenceToastTexts_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("arguments");
        // The arguments are the name and, where it is shown, the reason: two for a leave with a
        // reason, one otherwise.
        QTest::newRow("left with reason") << true << "tired" << "roleplay.presence.leftToastReason" << 2;
        QTest::newRow("left") << true << "" << "roleplay.presence.leftToast" << 1;
        // A reason is given here on purpose: coming back has no text with a reason, so it must be
        // dropped from the arguments as well.
        QTest::newRow("returned, reason not shown") << false << "back" << "roleplay.presence.returnedToast" << 1;
    }
    void presenceToastTexts()
    {
        QFETCH(bool, leave);
        QFETCH(QString, reason);
        QFETCH(QString, key);
        QFETCH(int, arguments);
        story().setPresenceNotice(RoleplayStory::PresenceNotice{QUuid::createUuid(), "Bo", leave, reason});
        const QVariantMap toast = view().toasts()->presence();
        QCOMPARE(toast.value("textKey").toString(), key);
        QCOMPARE(toast.value("args").toList().size(), arguments);
    }

    void returnedDraftGoesOnlyIntoAnEmptyField()
    {
        view().setInput(QStringLiteral("typed"));
        story().setReturnedDraft(QStringLiteral("draft"));
        // The draft is taken off the story even when the field is occupied. It is dropped then, so
        // it cannot turn up later once the field becomes empty.
        QTRY_VERIFY(!story().returnedDraft().has_value());
        QCOMPARE(view().input(), QStringLiteral("typed"));
        // Same draft, now with an empty field: this time it goes in, and again it is cleared from
        // the story.
        view().setInput(QString());
        story().setReturnedDraft(QStringLiteral("draft"));
        QTRY_COMPARE(view().input(), QStringLiteral("draft"));
        QVERIFY(!story().returnedDraft().has_value());
    }

    // Act-for-me turns its running flag off and then empties and sends a finished draft in the
    // same step: the hand-back must look only afterwards, or it copies a line being sent.
    void handBackRunsAfterActForMesOwnStep()
    {
        story().setProxyRunning(true);
        story().setProxyDraft(QStringLiteral("I wave."));
        story().setProxyRunning(false);
        story().setProxyDraft(QString()); // what act-for-me does before sending the line
        // Gives the deferred hand-back its turn. By now the draft is empty, so it finds nothing to
        // copy.
        QCoreApplication::processEvents();
        QCOMPARE(view().input(), QString());

        story().setProxyRunning(true);
        story().setProxyDraft(QStringLiteral("half a"));
        story().setProxyRunning(false); // stopped: the draft stays for the hand-back
        QTRY_COMPARE(view().input(), QStringLiteral("half a"));
        // Moving the draft into the field also clears it in the story, so it is handed back once
        // only.
        QCOMPARE(story().proxyDraft(), QString());
    }

    void proxyDraftShowsReadOnlyWhileRunning()
    {
        // Two values are kept apart here: input is the player's own text, inputText is what the
        // field displays. While act-for-me runs the field displays the draft, and edits to it must
        // not reach the player's text.
        view().setInput(QStringLiteral("mine"));
        story().setProxyRunning(true);
        story().setProxyDraft(QStringLiteral("draft"));
        QCOMPARE(view().inputText(), QStringLiteral("draft"));
        view().editInput(QStringLiteral("changed"));
        QCOMPARE(view().input(), QStringLiteral("mine"));
    }

    void nicknameDifferingOnlyBySpacesSendsNothing()
    {
        const auto [id, loaded] = test::openStory(fake(), m_world->store, test::storyConfig({{"nicknames", {{"p_ann", "Annie"}}}}));
        makeView(QString::fromStdString(id));
        // Counted beforehand so that the comparison covers only the saves made below.
        const size_t before = fake().core().count("PATCH", "workspace/api/sessions/{id}");
        const std::optional<RoleplayParticipant> ann = RoleplaySession::characterParticipants(view().configuration()).value(0);
        QVERIFY(ann);
        // Saves "  Annie  " over the stored Annie. After trimming nothing has changed, so no
        // request may follow.
        view().saveNickname(QStringLiteral("  ") + RoleplaySession::nickname(view().configuration(), "p_ann").value_or("") + "  ", *ann);
        // A real change right after the first call gives something to wait for: once it has
        // arrived and the count has risen by exactly one, the first call is known to have sent
        // nothing.
        view().saveNickname(QStringLiteral("Nan"), *ann);
        QTRY_COMPARE(fake().core().count("PATCH", "workspace/api/sessions/{id}"), size_t(before + 1));
        QTRY_COMPARE(RoleplaySession::nickname(story().session()->roleplayConfig(), "p_ann"), std::optional<QString>("Nan"));
        // Counted again after the new name is in the session, which would reveal a second request
        // that came in late.
        QCOMPARE(fake().core().count("PATCH", "workspace/api/sessions/{id}"), before + 1);
    }

    void nicknameWaitsForTheStoryToBeIdle()
    {
        const auto [id, loaded] = test::openStory(fake(), m_world->store, test::storyConfig());
        makeView(QString::fromStdString(id));
        // The save is asked for in the middle of a turn and has to be held back, neither sent at
        // once nor lost.
        story().setGenerating(true);
        view().saveNicknameFor(QStringLiteral("Nan"), QStringLiteral("p_ann"));
        QTest::qWait(100);
        QCOMPARE(fake().core().count("PATCH", "workspace/api/sessions/{id}"), size_t(0));
        story().setGenerating(false);
        // The waiting save sleeps on the manual clock, so ending the turn does not wake it; the
        // clock has to move as well.
        m_world->time->advance(500ms);
        QTRY_COMPARE(fake().core().count("PATCH", "workspace/api/sessions/{id}"), size_t(1));
    }

    // Without a session record a configuration made from an empty object would replace the
    // stored cast and logs: nothing is sent.
    void nicknameWithoutASessionSendsNothing()
    {
        // The participant is put together by hand because there is no session to take one from.
        view().saveNickname(QStringLiteral("Nan"), RoleplayParticipant(json{{"id", "p_ann"}, {"name", "Ann"}}));
        m_world->time->advance(500ms);
        // Real time for a request to reach the fake, since its absence can only be seen by
        // waiting.
        QTest::qWait(200);
        QCOMPARE(fake().core().count("PATCH", "*"), size_t(0));
        QVERIFY(!story().errorMessage().has_value());
    }

    void spacesOnlyCannotBeSent()
    {
        // A session is set so that the refusal can come only from the text.
        story().setSession(sessionWith());
        view().setInput(QStringLiteral("   \n"));
        QVERIFY(!view().canSend());
        view().sendInput();
        // The refused text stays exactly as typed, with its spaces and line break.
        QCOMPARE(view().input(), QStringLiteral("   \n"));
        QVERIFY(!view().canActForMe()); // a space is text too
    }

    void submittingWhileBusyKeepsTheText()
    {
        story().setSession(sessionWith());
        // The story is busy before the text is entered, so sendInput has to refuse and leave the
        // field alone. Clearing it would lose the player's line.
        story().setGenerating(true);
        view().setInput(QStringLiteral("hello"));
        view().sendInput();
        QCOMPARE(view().input(), QStringLiteral("hello"));
    }

    void aRefusedTurnPutsTheLineBackWithTheBusyText()
    {
        const auto [id, loaded] = test::openStory(fake(), m_world->store, test::storyConfig());
        makeView(QString::fromStdString(id));
        // The fake answers the turn with status 429 instead of a stream, so the line is never
        // stored.
        fake().story().addTurn(RoleplayTurn::refuse(FakeReply::json({{"error", "Too many requests (429)"}}, 429)));
        view().setInput(QStringLiteral("  Hello there \n"));
        view().sendInput();
        // The field empties at once, before the service has answered; the line returns only after
        // the refusal.
        QCOMPARE(view().input(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(view().showsError(), 10000);
        QVERIFY(view().errorText().contains(QStringLiteral("429")));
        // The line comes back trimmed: "  Hello there \n" was typed and "Hello there" is returned.
        QTRY_COMPARE(view().input(), QStringLiteral("Hello there"));
        view().dismissError();
        QVERIFY(!story().errorMessage().has_value());
    }

    void aFailedDeleteBringsBannerAndTextBack()
    {
        const auto [id, loaded] = test::openStory(fake(), m_world->store, test::storyConfig());
        fake().roleplay().addMessage(id, {{"role", "user"}, {"content", "first"}, {"inputMode", "director"}});
        // The line was added to the fake after the story was opened, so it is loaded before the
        // view is built over it.
        await(loaded->load());
        makeView(QString::fromStdString(id));
        const RoleplayMessage mine = story().messages().constLast();
        // Editing takes over both the line's text and its input mode, here director, so sending it
        // again keeps the mode.
        view().beginEditing(mine);
        QVERIFY(view().isEditing());
        QCOMPARE(view().inputModeRaw(), QStringLiteral("director"));
        QCOMPARE(view().input(), QStringLiteral("first"));
        // The rule answers just one DELETE with an error. Sending an edited line first deletes the
        // old one, so the failure strikes before anything new is sent.
        fake().core().addRule(ServiceRule::on("DELETE", "workspace/api/messages/{id}").once().answer(
            FakeReply::json({{"error", "nope"}}, 500)));
        view().setInput(QStringLiteral("second"));
        view().sendInput();
        QVERIFY(!view().isEditing());
        QCOMPARE(view().input(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(view().isEditing(), 10000);
        // What returns is the edited text, not the stored "first", so the player loses no work.
        QCOMPARE(view().input(), QStringLiteral("second"));
        // No turn was requested: after a failed delete the new line must not be sent, or the story
        // would hold both.
        QCOMPARE(fake().story().turns().size(), size_t(0));
    }

    void editingIsRefusedForOthersLinesAndWhileBusy()
    {
        story().setSession(sessionWith());
        // An assistant's line is refused even while the story is idle, so it is the role that
        // decides here.
        view().beginEditing(line({{"id", "m1"}, {"role", "assistant"}, {"content", "x"}}));
        QVERIFY(!view().isEditing());
        story().setGenerating(true);
        view().beginEditing(line({{"id", "m2"}, {"role", "user"}, {"content", "y"}}));
        QVERIFY(!view().isEditing());
        story().setGenerating(false);
        view().beginEditing(line({{"id", "m2"}, {"role", "user"}, {"content", "y"}}));
        view().setInput(QStringLiteral("changed"));
        // Cancelling throws the changed text away; left in the field it could be sent as a new
        // line.
        view().cancelEditing();
        QVERIFY(!view().isEditing());
        QCOMPARE(view().input(), QString());
    }

    void stopWithoutATaskDoesNothing()
    {
        // Setting the flag directly gives a story that is generating but has no task behind it.
        // stopTurn works through the task and does not touch the flag itself.
        story().setGenerating(true);
        view().stopTurn(); // no task: nothing to cancel, nothing thrown
        QVERIFY(story().isGenerating());
    }

    void aFailedModelChangeIsSilent()
    {
        const auto [id, loaded] = test::openStory(fake(), m_world->store, test::storyConfig());
        makeView(QString::fromStdString(id));
        // Only the first PATCH fails; the second selection below meets the ordinary service.
        fake().core().addRule(ServiceRule::on("PATCH", "workspace/api/sessions/{id}").once().answer(
            FakeReply::json({{"error", "nope"}}, 500)));
        const QString before = view().model();
        view().selectModel(QStringLiteral("m-b"));
        QTRY_COMPARE(fake().core().count("PATCH", "workspace/api/sessions/{id}"), size_t(1));
        // The request has been counted but its answer may still be under way, so the checks wait
        // for it before they claim that nothing changed.
        QTest::qWait(200);
        QCOMPARE(view().model(), before);
        QVERIFY(!story().errorMessage().has_value());
        // Choosing the same model again has to work: the failed attempt must not leave it marked
        // as already chosen.
        view().selectModel(QStringLiteral("m-b"));
        QTRY_COMPARE(view().model(), QStringLiteral("m-b"));
    }

    void speakerChipsPutAbsentCharactersLast()
    {
        story().setSession(sessionWith());
        // The presence entry below refers to message m1, so that message is put into the story
        // first.
        story().setMessages({line({{"id", "m1"}, {"role", "assistant"}, {"content", "bye"}})});
        JSONObject config = story().session()->roleplayConfig();
        // appendPresence changes the configuration passed to it, which is a copy. The copy has to
        // go back into a session and the session back into the story before the chips can reflect
        // it.
        RoleplaySession::appendPresence("p_ann", "m1", true, "tired", config);
        RoleplaySession session = *story().session();
        session.setRoleplayConfig(config);
        story().setSession(session);
        const QVariantList chips = view().speakerChips();
        QCOMPARE(chips.size(), 3);
        // The expected order is the narrator, then those present, then those away: Ann has left,
        // so Bo comes before her.
        QVERIFY(chips[0].toMap().value("isNarrator").toBool());
        QCOMPARE(chips[1].toMap().value("name").toString(), QStringLiteral("Bo"));
        QCOMPARE(chips[2].toMap().value("name").toString(), QStringLiteral("Ann"));
        QVERIFY(chips[2].toMap().value("isAway").toBool());
    }

    void startUpWritesTheOpeningOnlyOnceForAMarkedStory()
    {
        const auto [id, loaded] = test::openStory(fake(), m_world->store, test::storyConfig());
        makeView(QString::fromStdString(id));
        // A story without lines is not enough to start an opening; the mark in pendingOpenings is
        // what asks for it.
        view().appear();
        QTest::qWait(300);
        QCOMPARE(fake().story().turns().size(), size_t(0)); // not marked: the list offers it
        m_world->store.pendingOpenings.insert(story().sessionID());
        view().appear();
        QTRY_COMPARE_WITH_TIMEOUT(fake().story().turns().size(), size_t(1), 10000);
        QCOMPARE(fake().story().turns()[0].value("mode", ""), std::string("opening"));
        // The mark is removed once the opening has been requested, so showing the screen again
        // does not write a second one.
        QVERIFY(!m_world->store.pendingOpenings.contains(story().sessionID()));
    }

    // Leaving the screen while it still loads the story stops its start-up: no opening is
    // written behind the player's back, and the next screen of the story still writes it.
    void closingTheScreenDuringStartUpWritesNoOpening()
    {
        // A story that has not loaded yet, as when it is first opened.
        const std::string id =
            fake().roleplay().addStory({{"kind", "roleplay"}, {"title", "Tale"}, {"roleplayConfig", test::storyConfig()}});
        // The refresh makes the new story known to the store without loading its messages.
        await(m_world->store.refresh());
        makeView(QString::fromStdString(id));
        m_world->store.pendingOpenings.insert(story().sessionID());
        const std::string gate = test::uniqueGate("load");
        // The real answer to the first fetch of the story is held at the gate until the test
        // releases it, which keeps the load under way for as long as needed.
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/sessions/{sessionId}").once().passThrough(
            [gate](FakeReply &reply) { reply.heldBy(gate); }));
        const std::string path = "workspace/api/sessions/" + id;
        // Earlier fetches may already be counted, so the start-up's own one is recognised as an
        // increase of one.
        const size_t fetches = fake().core().count("GET", path);
        view().appear();
        // The request must have reached the fake before the screen goes, or this would test a
        // start-up that had not begun.
        QTRY_COMPARE(fake().core().count("GET", path), fetches + 1);
        // What the screen does when it goes; the view itself may outlive it (the QML engine
        // collects it later).
        view().disappear();
        fake().core().release(gate);
        // The load itself still finishes after the screen has gone. Only the step that would
        // follow it, writing the opening, must not happen.
        QTRY_VERIFY(story().hasLoaded());
        QTest::qWait(300);
        QCOMPARE(fake().story().turns().size(), size_t(0));
        // The mark is still there, so the opening is postponed and not lost; the new view below
        // proves it by writing it.
        QVERIFY(m_world->store.pendingOpenings.contains(story().sessionID()));
        makeView(QString::fromStdString(id));
        view().appear();
        QTRY_COMPARE_WITH_TIMEOUT(fake().story().turns().size(), size_t(1), 10000);
        QCOMPARE(fake().story().turns()[0].value("mode", ""), std::string("opening"));
    }

    // What the input gets back after a send that did not go through: the line the service never
    // received comes back; a line the service stored (it shows in the reloaded story) does not.
    void onlyALineTheServiceLacksComesBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("comesBack");
        QTest::addColumn<bool>("stored");
        // In the two cut rows the same stream breaks off at the same place. Whether the service
        // had stored the player's line is the only difference, and it alone decides whether the
        // line comes back.
        QTest::newRow("stopped before the stream opened") << QString("stop") << true << false;
        QTest::newRow("cut after the line was stored") << QString("cutStored") << false << true;
        QTest::newRow("cut before the line was stored") << QString("cut") << true << false;
    }
    void onlyALineTheServiceLacksComesBack()
    {
        QFETCH(QString, how);
        QFETCH(bool, comesBack);
        QFETCH(bool, stored);
        const auto [id, loaded] = test::openStory(fake(), m_world->store, test::storyConfig());
        makeView(QString::fromStdString(id));
        const std::string gate = test::uniqueGate("open");
        if (how == "stop") {
            // An answer of 200 that is held at the gate leaves the request open without a single
            // event, which is the moment the player stops it.
            fake().story().addTurn(RoleplayTurn::refuse(FakeReply::text("", 200, "text/event-stream").heldBy(gate)));
        } else {
            RoleplayTurn turn;
            // The commit comes before the stream's events, so the line is stored by the time the
            // connection breaks.
            if (how == "cutStored")
                turn.commit({{"role", "user"}, {"content", "Hello there"}});
            turn.event(RoleplayTurn::participantStart("p_ann", "Ann"))
                .event(RoleplayTurn::delta("Half", "p_ann"))
                .end(RoleplayTurn::Ending::abort);
            fake().story().addTurn(turn);
        }
        view().setInput(QStringLiteral("Hello there"));
        view().sendInput();
        QCOMPARE(view().input(), QString());
        if (how == "stop") {
            // Stopping makes sense only once the request is out; before that there may be no task
            // to cancel.
            QTRY_COMPARE(fake().story().turns().size(), size_t(1));
            QVERIFY(story().task());
            view().stopTurn();
            // The recovery's reloads after the stop.
            for (int wait : {400, 1000, 2000}) {
                // Advancing the clock wakes only what already sleeps on it, so each step first
                // waits for a sleeper. A story that is idle again needs no more steps and passes
                // as well. The three steps add up to 3400 ms.
                QTRY_VERIFY(m_world->time->pendingSleepers() > 0 || !story().isBusy());
                m_world->time->advance(std::chrono::milliseconds(wait));
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(!story().isBusy(), 10000);
        // The hand-back of the line may follow a moment after the story turns idle.
        QTest::qWait(50);
        QCOMPARE(view().input(), comesBack ? QStringLiteral("Hello there") : QString());
        const auto &messages = story().messages();
        // Counts the line in the reloaded story: exactly one where the service stored it, so the
        // player's local copy must not remain next to it, and none where it came back to the
        // field.
        QCOMPARE(std::count_if(messages.cbegin(), messages.cend(),
                               [](const RoleplayMessage &m) { return m.content() == QLatin1String("Hello there"); }),
                 stored ? 1 : 0);
        // A stop is the player's own wish and shows no error, while a connection that breaks does.
        QCOMPARE(story().errorMessage().has_value(), how != "stop");
        // In the stop row the answer is still held; releasing it keeps it from staying behind in
        // the fake that the other tests share.
        fake().core().release(gate);
    }
};

HALVERN_TEST(RoleplayChatViewTest)
#include "RoleplayChatViewTest.moc"
