/*
 * Drives the view objects behind the story's sheets as their QML would, then checks both their
 * state and what reached the service fake. Most tests start with storyWith(), which stores a
 * record, refreshes the library and returns the story that a view is built on. Saves are
 * coroutines that await() runs to their end, so the checks after them see the settled state. A
 * failure is set up for one request only, so the same call can be repeated and then succeeds. The
 * participant sheet instead takes its data and callbacks from an Inputs value that the test fills
 * in.
 */
#include "OffscreenQml.h"
#include "QuickItems.h"
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "platform/log/LogCapture.h"
#include "roleplay/sheets/RoleplayJoinCharacterView.h"
#include "roleplay/sheets/RoleplayMemoryView.h"
#include "roleplay/sheets/RoleplayParticipantInfo.h"
#include "roleplay/setup/RoleplayRolePicker.h"
#include "roleplay/store/RoleplayStore.h"

#include <QRegularExpression>
#include <QSignalSpy>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

// The story's join and memory sheets against the service fake: who may join, the exact body a
// join sends and its refusals, the memory list and summary saves with their failures, the
// summary run, and both sheets offscreen without a QML warning.
class RoleplayStorySheetsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Replaced for each test; the stories from storyWith() and the views built on them use its
    // store and are not to be used after cleanup().
    std::optional<test::RoleplayStoreWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_world->store; }

    // A stored story with the player and `characters` (names), opened.
    RoleplayStory *storyWith(const QStringList &characters, const json &top = json::object())
    {
        // The player comes first and counts as a participant, so n names make a cast of n + 1.
        // Only "Ann" gets a source card; the others have an empty one and can be tied to a card by
        // name alone.
        json cast = json::array({{{"id", "user"}, {"name", "Me"}, {"isUser", true}}});
        for (const QString &name : characters)
            cast.push_back({{"id", "p_" + name.toLower().toStdString()}, {"name", name.toStdString()},
                            {"sourceCharacterId", name == "Ann" ? "ann" : ""}});
        // "keep" is there to show whether a save carries along configuration keys it does not deal
        // with, and "m1" is the model a summary run is expected to use.
        json record = {{"title", "Tale"}, {"model", "m1"}, {"roleplayConfig", {{"participants", cast}, {"keep", 1}}}};
        // The merge is shallow: a roleplayConfig in top would replace the whole cast built above.
        record.update(top);
        const std::string id = fake().roleplay().addStory(record);
        await(store().refresh(true));
        return store().story(QString::fromStdString(id));
    }
    json lastPatch()
    {
        const auto patches = fake().core().requests("PATCH", "workspace/api/sessions/{id}");
        // Gives null when no PATCH was sent or its body was not JSON, so a comparison with an
        // expected body fails plainly instead of reading an empty value.
        return patches.empty() ? json() : patches.back().request.json.value_or(json());
    }
    size_t patches() { return fake().core().count("PATCH", "workspace/api/sessions/{id}"); }
    void failNextPatch()
    {
        // The rule is used up by the next PATCH, and the ones after it are handled as usual. Set
        // it directly before the call that is to fail.
        fake().core().addRule(ServiceRule::on("PATCH", "workspace/api/sessions/{id}").once().answer(
            FakeReply::json({{"error", "Nope"}}, 500)));
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world.emplace(fake(), test::StoreTime::real);
        // The card is "Annie" while the character is "Ann", so only the link to the source card
        // can connect the two, not the name.
        fake().roleplay().addRole({{"id", "ann"}, {"name", "Annie"}, {"prompt", "Kind"}});
        fake().roleplay().addRole({{"id", "bo"}, {"name", "Bo"}, {"prompt", "Loud"}});
        fake().roleplay().addRole({{"id", "cy"}, {"name", "Cy"}, {"prompt", "Shy"}, {"builtin", true}});
        fake().roleplay().addRole({{"id", "dee"}, {"name", "Dee"}, {"prompt", "Odd"}, {"temporary", true}});
    }
    void cleanup()
    {
        m_world.reset();
    }

    // A card is hidden when a character was copied from it (even under another name) or has its
    // name; built-in and temporary cards are offered; the player's name never hides one.
    void whoMayJoin()
    {
        RoleplayStory *story = storyWith({"Ann", "Bo"});
        RoleplayJoinCharacterView view(*story, store());
        QStringList offered;
        for (const RoleCard &card : view.availableRoles())
            offered << card.id();
        // Of the four cards, "ann" is hidden by its source link and "bo" by its name. The order of
        // the remaining two is checked as well.
        QCOMPARE(offered, (QStringList{"dee", "cy"}));
        QVERIFY(!view.isFull());
        QVERIFY(!view.canJoin());
        // The choice made in the picker is the view's own selection, and it is what makes joining
        // possible.
        view.picker()->toggle("cy");
        QCOMPARE(view.selectedID(), std::optional<QString>("cy"));
        QVERIFY(view.canJoin());
        QCOMPARE(view.selectedRole().value("name").toString(), QStringLiteral("Cy"));
    }

    void aFullCastTakesNoOne()
    {
        // Seven characters and the player make eight, which is a full cast.
        RoleplayStory *story = storyWith({"A1", "A2", "A3", "A4", "A5", "A6", "A7"});
        RoleplayJoinCharacterView view(*story, store());
        QVERIFY(view.isFull());
        // Sets the choice past the picker, so that join() itself has to refuse: it reports an
        // error and sends nothing.
        view.setSelectedID(QStringLiteral("bo"));
        await(view.join());
        QCOMPARE(view.error(), std::optional(localized("roleplay.join.none")));
        QCOMPARE(patches(), size_t(0));
    }

    // Seven participants take an eighth: the body is exactly the whole configuration with the new
    // entry and its join event; an empty reason stores the default one.
    void joiningSendsTheWholeConfiguration()
    {
        // Six characters and the player make seven, which leaves exactly one place.
        RoleplayStory *story = storyWith({"A1", "A2", "A3", "A4", "A5", "A6"});
        // A stored message is loaded first, so the index in the join event has a real message
        // count to match.
        fake().roleplay().addMessage(story->sessionID().toStdString(), {{"role", "user"}, {"content", "Hi"}});
        await(story->load());
        // Taken before the join, because the event records how many messages there were when the
        // character came in.
        const qsizetype committed = story->messages().size();
        RoleplayJoinCharacterView view(*story, store());
        QSignalSpy closed(&view, &RoleplayJoinCharacterView::closeRequested);
        view.setSelectedID(QStringLiteral("bo"));
        view.setReason(QStringLiteral(" \n "));
        await(view.join());
        QCOMPARE(view.error(), std::nullopt);
        QCOMPARE(closed.size(), 1);
        const json body = lastPatch();
        // The configuration is the only field sent; the title, the model and the rest of the
        // record stay out of the body.
        QCOMPARE(body.size(), size_t(1));
        const json config = body["roleplayConfig"];
        QCOMPARE(config["keep"], json(1));
        QCOMPARE(config["participants"].size(), size_t(8));
        const std::string id = config["participants"].back()["id"];
        // The last four hex digits differ from join to join, so the id is matched by pattern and
        // then reused in the expected event below.
        QVERIFY(QRegularExpression("^p_bo_[0-9a-f]{4}$").match(QString::fromStdString(id)).hasMatch());
        QCOMPARE(config["joinEvents"].back(),
                 json({{"participantId", id},
                       {"reason", localized("roleplay.join.defaultReason").toStdString()},
                       {"joinedAtMessageIndex", committed}}));
        // The open story already has the new cast, with no reload asked for by the test, and the
        // view counts from it.
        QCOMPARE(RoleplaySession::participants(story->session()->roleplayConfig()).size(), 8);
        QVERIFY(view.isFull());
    }

    // A failed save keeps the story, the choice and the reason, and says why in the form; the
    // same join then goes through.
    void aFailedJoinKeepsEverything()
    {
        RoleplayStory *story = storyWith({"Ann"});
        // A copy of the whole record, to show that a refused join leaves no trace of the new
        // character in the open story.
        const json before = story->session()->raw;
        RoleplayJoinCharacterView view(*story, store());
        view.setSelectedID(QStringLiteral("bo"));
        view.setReason(QStringLiteral("  hears the noise "));
        failNextPatch();
        await(view.join());
        QVERIFY(view.error());
        // The saving state has to end on failure too, or the second attempt could not start.
        QVERIFY(!view.isSaving());
        QCOMPARE(story->session()->raw, before);
        QCOMPARE(view.selectedID(), std::optional<QString>("bo"));
        // Nothing is entered again before this call, so its body shows that the choice and the
        // reason were kept. The reason goes out trimmed.
        await(view.join());
        QCOMPARE(lastPatch()["roleplayConfig"]["joinEvents"].back()["reason"], json("hears the noise"));
    }

    // Memories: trimmed, duplicates kept, non-strings dropped on read; a failed add restores the
    // list and the typed text; a failed removal brings the entry back in place.
    void memoryListSaves()
    {
        // The 7 is no string and is dropped on reading, while the second "old" stays: the entries
        // form a list, not a set.
        RoleplayStory *story = storyWith({"Ann"}, {{"roleplayMemories", json::array({"old", 7, "old"})}});
        RoleplayMemoryView view(*story, store());
        QCOMPARE(view.memories(), (QStringList{"old", "old"}));
        view.setNewMemory("   ");
        QVERIFY(!view.canAdd());
        view.setNewMemory("  the key is under the mat\n");
        await(view.addMemory());
        // Each save sends the complete list and not just the new entry, so the body also holds the
        // two older ones.
        QCOMPARE(lastPatch(), json({{"roleplayMemories", {"old", "old", "the key is under the mat"}}}));
        QCOMPARE(view.newMemory(), QString());

        failNextPatch();
        view.setNewMemory(" lost ");
        await(view.addMemory());
        // The entry that could not be saved is taken off again, which leaves the three saved ones.
        QCOMPARE(view.memories().size(), 3);
        // The text returns to the field in its trimmed form, "lost" and not " lost ".
        QCOMPARE(view.newMemory(), QStringLiteral("lost"));
        QVERIFY(view.error());
        view.clearError();

        failNextPatch();
        // Entries are removed by position, since equal texts such as the two "old" cannot be told
        // apart otherwise.
        await(view.removeMemories({1}));
        QCOMPARE(view.memories(), (QStringList{"old", "old", "the key is under the mat"}));
        // The positions refer to the list as it is before the call. Applied one by one from the
        // front they would shift: after removing 0 and then 1, position 2 would no longer exist.
        await(view.removeMemories({0, 1, 2}));
        // Clearing the list sends an empty array; a body without the key would not tell the
        // service to empty it.
        QCOMPARE(lastPatch(), json({{"roleplayMemories", json::array()}}));
        QVERIFY(view.memories().isEmpty());
    }

    // The summary: white space around it is no change; a save writes it trimmed; Save writes a
    // typed memory first and stops when that fails; a failed save keeps the text unsaved.
    void summaryAndSaveAndClose()
    {
        RoleplayStory *story = storyWith({"Ann"}, {{"roleplaySummary", "So far."}});
        RoleplayMemoryView view(*story, store());
        QSignalSpy closed(&view, &RoleplayMemoryView::closeRequested);
        // Both sides are compared without outer white space, so this still equals the stored "So
        // far.".
        view.setSummary(QStringLiteral("  So far.\n"));
        QVERIFY(!view.hasUnsavedSummary());
        view.setSummary(QStringLiteral("Later. "));
        QVERIFY(view.hasUnsavedSummary());
        view.setNewMemory(QStringLiteral("a fact"));

        // The memory is written before the summary, so it is the one that meets this failure.
        failNextPatch();
        await(view.saveAndClose());
        QCOMPARE(closed.size(), 0);
        QCOMPARE(view.newMemory(), QStringLiteral("a fact"));
        // One request in total: after the failed memory the summary was not tried, and the sheet
        // stays open with both texts.
        QCOMPARE(patches(), size_t(1));
        view.clearError();

        await(view.saveAndClose());
        QCOMPARE(closed.size(), 1);
        const auto sent = fake().core().requests("PATCH", "workspace/api/sessions/{id}");
        // The last two requests show the order: the memory goes first, then the summary, each in a
        // body of its own.
        QCOMPARE(sent[sent.size() - 2].request.json.value(), json({{"roleplayMemories", {"a fact"}}}));
        QCOMPARE(sent.back().request.json.value(), json({{"roleplaySummary", "Later."}}));
        // After the save the editor takes over the trimmed text, so it matches what was stored.
        QCOMPARE(view.summary(), QStringLiteral("Later."));
        QVERIFY(!view.hasUnsavedSummary());
    }

    // Summarise saves unsaved text first (and stops when that fails), then runs the story's model
    // and shows the new summary as saved; a summary from a turn replaces only an untouched editor.
    void summarizeSavesFirst()
    {
        RoleplayStory *story = storyWith({"Ann"});
        RoleplayMemoryView view(*story, store());
        view.setSummary(QStringLiteral("Mine"));
        failNextPatch();
        await(view.summarizeStory());
        QVERIFY(view.error());
        // No turn was started. The run replaces the summary, so it must not begin while the user's
        // own text is still unsaved.
        QCOMPARE(fake().story().turns().size(), size_t(0));
        view.clearError();

        // The service keeps the summary it writes; the story reloads its record after the run.
        fake().story().addTurn(RoleplayTurn()
                                   .patchStory({{"roleplaySummary", "The story so far."}})
                                   .event(RoleplayTurn::summaryUpdated("The story so far."))
                                   .event(RoleplayTurn::done()));
        // "Mine" is still unsaved here, so this call first saves it, now with success, and then
        // starts the run.
        await(view.summarizeStory());
        QCOMPARE(fake().story().turns().back()["mode"], json("summary"));
        QCOMPARE(fake().story().turns().back()["model"], json("m1"));
        // The editor held "Mine", but that text was saved just before the run, so the new summary
        // may replace it.
        QCOMPARE(view.summary(), QStringLiteral("The story so far."));
        QVERIFY(!view.hasUnsavedSummary());
        QCOMPARE(view.error(), std::nullopt);

        view.setSummary(QStringLiteral("typing"));
        // A copy is changed and then handed over with setSession(), which is how a new record
        // reaches the story and, through it, the view.
        RoleplaySession changed = *story->session();
        changed.raw["roleplaySummary"] = "From a turn";
        story->setSession(changed);
        // "typing" is unsaved, so the incoming summary does not overwrite it.
        QCOMPARE(view.summary(), QStringLiteral("typing"));
    }

    void preferencesComeFromTheLibraryWhileItHasAny_data()
    {
        QTest::addColumn<json>("participant");
        QTest::addColumn<json>("library");
        QTest::addColumn<QString>("likes");
        QTest::addColumn<QString>("dislikes");
        const json own = {{"name", "Ann"}, {"sourceCharacterId", "ann"}, {"likes", "tea"}, {"dislikes", "rain"}};
        // The library's pair is taken as a whole: it has likes, so its missing dislikes show as
        // empty and "rain" is not mixed in.
        QTest::newRow("library likes only") << own << json::array({{{"id", "ann"}, {"likes", "cake"}}}) << "cake" << "";
        // An empty string counts as having none, so the participant's own pair is used.
        QTest::newRow("library has neither") << own << json::array({{{"id", "ann"}, {"likes", ""}}}) << "tea" << "rain";
        QTest::newRow("character gone") << own << json::array() << "tea" << "rain";
        json unsourced = own;
        // Without the source key the card is not found, although its id "ann" would fit the name.
        unsourced.erase("sourceCharacterId");
        QTest::newRow("no source") << unsourced << json::array({{{"id", "ann"}, {"likes", "cake"}}}) << "tea" << "rain";
    }
    void preferencesComeFromTheLibraryWhileItHasAny()
    {
        QFETCH(json, participant);
        QFETCH(json, library);
        QFETCH(QString, likes);
        QFETCH(QString, dislikes);
        QList<RoleCard> roles;
        for (const json &role : library)
            roles << RoleCard(role);
        const auto [shownLikes, shownDislikes] =
            RoleplayParticipantInfo::preferences(RoleplayParticipant(participant), roles);
        QCOMPARE(shownLikes, likes);
        QCOMPARE(shownDislikes, dislikes);
    }

    // The nickname goes back only when the user edited it, and once.
    void nicknameHandBack()
    {
        RoleplayParticipantInfo::Inputs inputs{RoleplayParticipant(json{{"id", "p_ann"}, {"name", "Ann"}, {"gender", "Female"}}),
                                               40, nullptr, "s", {}, QString("Annie"), true, true, std::nullopt, false};
        RoleplayParticipantInfo info(inputs, store());
        QCOMPARE(info.genderKey(), QString()); // letter case counts
        QSignalSpy saved(&info, &RoleplayParticipantInfo::saveNickname);
        // Puts the stored nickname into the draft; finish() later compares against that starting
        // point.
        info.appear();
        QCOMPARE(info.nicknameDraft(), QStringLiteral("Annie"));
        info.finish();
        QCOMPARE(saved.size(), 0);
        // Starts a second round with the same stored nickname, this time with an edit.
        info.appear();
        info.setNicknameDraft(QStringLiteral("Nan"));
        info.finish();
        // The second call finds the change already handed back and sends no further signal.
        info.finish();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().first().toString(), QStringLiteral("Nan"));
    }

    // Leaving needs a reason, returning does not; a failed change keeps the typed reason, a done
    // one empties it and the section follows the character's new presence.
    void presenceLeaveAndReturn()
    {
        // Stands for the presence kept by the story. Both callbacks below use it by reference, so
        // it is declared before the info object that calls them.
        std::optional<QString> away;
        QList<std::pair<bool, QString>> calls;
        bool succeeds = false;
        RoleplayParticipantInfo::Inputs inputs{RoleplayParticipant(json{{"id", "p_ann"}, {"name", "Ann"}})};
        inputs.takesPresence = true;
        // The reason is taken by value so that the coroutine owns its copy for as long as it runs.
        inputs.changePresence = [&](bool leave, QString reason) -> QCoro::Task<bool> {
            calls.append({leave, reason});
            // The presence changes only when the call succeeds, so a failed one leaves the
            // character present.
            if (succeeds)
                away = leave ? std::optional(reason) : std::nullopt;
            co_return succeeds;
        };
        inputs.currentAbsentReason = [&] { return away; };
        RoleplayParticipantInfo info(inputs, store());
        QVERIFY(!info.isAbsent());
        info.setPresenceReason(QStringLiteral("  \n"));
        QVERIFY(!info.canLeave());
        info.setPresenceReason(QStringLiteral(" fetching water "));
        QVERIFY(info.canLeave());
        await(info.submitPresence(true));
        // After a failure the field still holds exactly what was typed, outer spaces included;
        // only the value passed to the callback is trimmed.
        QCOMPARE(info.presenceReason(), QStringLiteral(" fetching water "));
        QVERIFY(!info.isAbsent());
        succeeds = true;
        await(info.submitPresence(true));
        QCOMPARE(calls.last(), (std::pair<bool, QString>{true, "fetching water"}));
        QCOMPARE(info.presenceReason(), QString());
        // The inputs were copied before the change, so the new state can only come from asking
        // currentAbsentReason again.
        QVERIFY(info.isAbsent());
        QCOMPARE(info.absentReasonText(), QStringLiteral("fetching water"));
        QVERIFY(info.canReturn());
        // The reason field was emptied by the leave, and the return goes through without one,
        // passing an empty string.
        await(info.submitPresence(false));
        QCOMPARE(calls.last(), (std::pair<bool, QString>{false, ""}));
        QVERIFY(!info.isAbsent());
    }

    void sheetsOffscreen()
    {
        RoleplayStory *story = storyWith({"Ann"}, {{"roleplayMemories", json::array({"The key is under the mat."})},
                                                   {"roleplaySummary", "They met at the harbour."}});
        RoleplayMemoryView memory(*story, store());
        RoleplayJoinCharacterView join(*story, store());
        // Started before the first sheet loads, so that warnings from loading count too. Each
        // sheet lives in its own block and is gone before the log is read at the end.
        LogCapture log;
        {
            test::OffscreenQml qml;
            QVERIFY(qml.load("qrc:/qt/qml/Halvern/Roleplay/RoleplayMemorySheet.qml",
                             {{"view", QVariant::fromValue(&memory)}}, QSize(620, 620)));
            QTRY_VERIFY(test::findItem(qml.root, "memoryRow_0"));
            // The item exists in the sheet even when there are memories; it is hidden, not left
            // out.
            QVERIFY(!test::findItem(qml.root, "memoriesEmpty")->isVisible());
            test::saveScreenshot(qml.window, "story-memory");
        }
        {
            test::OffscreenQml qml;
            QVERIFY(qml.load("qrc:/qt/qml/Halvern/Roleplay/RoleplayJoinCharacterSheet.qml",
                             {{"view", QVariant::fromValue(&join)}}, QSize(520, 560)));
            QTRY_VERIFY(test::findItem(qml.root, "pickRow") && test::findItem(qml.root, "pickRow")->isVisible());
            // The choice is made from C++ after the sheet has loaded, so the button becomes
            // enabled only if its binding follows the view's change signals.
            join.setSelectedID(QStringLiteral("bo"));
            join.setReason(QStringLiteral("hears the noise"));
            QTRY_VERIFY(test::findItem(qml.root, "joinButton")->isEnabled());
            test::saveScreenshot(qml.window, "story-join");
        }
        {
            // A character with affection, a nickname action and the story's album; then the player.
            RoleplayParticipantInfo character(
                {RoleplayParticipant(json{{"id", "p_ann"}, {"name", "Ann"}, {"gender", "female"}, {"appearance", " "},
                                          {"prompt", "Kind and curious."}, {"likes", "Tea"}}),
                 42, store().album(RoleplayAlbumScope::session(story->sessionID())), story->sessionID(), {"stranger"},
                 QString("Annie"), true, true, std::nullopt, false},
                store());
            test::OffscreenQml qml;
            QVERIFY(qml.load("qrc:/qt/qml/Halvern/Roleplay/RoleplayParticipantSheet.qml",
                             {{"info", QVariant::fromValue(&character)}}, QSize(520, 900)));
            for (const char *name : {"affectionSection", "stageEventSection", "portraitsSection", "appearanceSection",
                                     "likesSection", "promptSection", "genderLine", "presenceSection"})
                QTRY_VERIFY2(test::findItem(qml.root, name) && test::findItem(qml.root, name)->isVisible(), name);
            // The participant has likes but no dislikes, and a section without text is hidden.
            QVERIFY(!test::findItem(qml.root, "dislikesSection")->isVisible());
            test::saveScreenshot(qml.window, "story-participant");

            // The player comes without affection, album or nickname, and the sheet has to cope
            // with the null album as well as the absent values.
            RoleplayParticipantInfo player({RoleplayParticipant(json{{"id", "user"}, {"name", "Me"}, {"isUser", true}}),
                                            std::nullopt, nullptr, story->sessionID(), {}, std::nullopt, true, false,
                                            std::nullopt, false},
                                           store());
            test::OffscreenQml playerQml;
            QVERIFY(playerQml.load("qrc:/qt/qml/Halvern/Roleplay/RoleplayParticipantSheet.qml",
                                   {{"info", QVariant::fromValue(&player)}}, QSize(520, 600)));
            // Waits until the sheet is built, because the checks below look at each item once and
            // do not poll.
            QTRY_VERIFY(test::findItem(playerQml.root, "participantName"));
            for (const char *name : {"affectionSection", "stageEventSection", "portraitsSection", "presenceSection",
                                     "genderLine", "promptSection"})
                QVERIFY2(!test::findItem(playerQml.root, name)->isVisible(), name);
        }
        // Passes the joined warnings as the failure message, so a failed run shows which ones they
        // were.
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }
};

// The moc output follows the class because Q_OBJECT is used in a source file and the generated
// code needs the full definition.
HALVERN_TEST(RoleplayStorySheetsTest)
#include "RoleplayStorySheetsTest.moc"
