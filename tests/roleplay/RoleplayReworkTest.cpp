/*
 * Exercises the operations that change a story after it has been written, with a real story object
 * talking to a service fake. One fake serves the whole class, while each test gets a new store
 * world and opens its own story with makeStory(), which has to come before any other use of
 * story(). Lines are planted in the fake and loaded, an operation runs, and the checks then look
 * at both ends: what the story shows and which requests and turn bodies the fake recorded. Exact
 * counts, such as zero PATCH requests, need a log that carries nothing over from an earlier test.
 */
#include "RoleplayEngineTestSupport.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "roleplay/store/RoleplayStore.h"

#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

// Reworking a story against the service fake: regenerate with its alternatives (and the old line
// restored when no new one came), selecting an alternative, delete-from-here, act-for-me,
// presence changes, the summary turn and the transcript.
class RoleplayReworkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Optional so that init() can build a world in place and cleanup() can end it between tests.
    // It is declared after m_service, so it is also destroyed before the fake it was built on.
    std::optional<test::RoleplayStoreWorld> m_world;
    std::string m_id;
    // Borrowed from openStory() and not deleted here. It is null until makeStory() runs, and
    // story() dereferences it without a check.
    RoleplayStory *m_story = nullptr;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStory &story() { return *m_story; }

    // The keys in extra go into the story's configuration. Id and pointer are assigned together,
    // so the fake's side (m_id) and the client's side (m_story) refer to the same story.
    void makeStory(json extra = json::object())
    {
        std::tie(m_id, m_story) = test::openStory(fake(), m_world->store, test::storyConfig(extra));
    }
    // Plants the line directly in the fake's data, then reloads so the story sees it. The returned
    // id is the one the fake gave, which later lookups need.
    std::string addLine(json message)
    {
        const std::string id = fake().roleplay().addMessage(m_id, std::move(message));
        await(story().load());
        return id;
    }
    // Searches the list as it is at the time of the call and returns a copy, so a message fetched
    // before an operation does not show its effect; fetch it again to check a change. An unknown
    // id gives a default message, which deleteFromHereReloads() uses as its message that is gone.
    RoleplayMessage messageWithID(const std::string &id)
    {
        for (const RoleplayMessage &message : story().messages())
            if (message.id() == QString::fromStdString(id))
                return message;
        return RoleplayMessage();
    }
    // The path is relative to workspace/api/. Callers pass a route pattern such as messages/{id}
    // to count over all messages, or a concrete path to count requests for a single one.
    size_t requests(const char *method, const std::string &path) { return fake().core().count(method, "workspace/api/" + path); }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world.emplace(fake(), test::StoreTime::manual);
    }
    void cleanup()
    {
        m_world.reset();
    }

    // The expected order is new text, replaced text, then the earlier alternatives. In the first
    // row "Old" is followed by Older, Old, a blank and Older; dropping the blank and the repeats
    // leaves Old, Older behind the new text.
    void regenerateKeepsTheEarlierTextsNewestFirst_data()
    {
        QTest::addColumn<json>("alternatives");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("repeats and blanks") << json({"Older", "Old", "", "Older"})
                                            << QStringList{"Ann nods and smiles.", "Old", "Older"};
        // Repeats are dropped among the kept texts only. The new text is put in front without that
        // check, so the same sentence may stand both first and last.
        QTest::newRow("new text repeats an old one") << json({"Ann nods and smiles."})
                                                     << QStringList{"Ann nods and smiles.", "Old", "Ann nods and smiles."};
        // Sixty earlier texts, t0 to t59, meet a list that already holds two entries. t0 to t47
        // fill it to 50, and t48 to t59, at the old end, are dropped.
        json many = json::array();
        QStringList capped{"Ann nods and smiles.", "Old"};
        for (int i = 0; i < 60; ++i) {
            many.push_back("t" + std::to_string(i));
            if (capped.size() < 50)
                capped << QString("t%1").arg(i);
        }
        QTest::newRow("at most 50") << many << capped;
    }
    void regenerateKeepsTheEarlierTextsNewestFirst()
    {
        QFETCH(json, alternatives);
        QFETCH(QStringList, expected);
        makeStory();
        addLine({{"role", "user"}, {"content", "Hi"}});
        const std::string old = addLine({{"role", "assistant"}, {"content", "Old"}, {"characterName", "Ann"},
                                         {"participantId", "p_ann"}, {"alternatives", alternatives}});
        // No turn is queued here, so the fake answers with its own line for Ann, the sentence the
        // data rows expect in front.
        await(story().regenerate(messageWithID(old), "m1"));
        // The whole body is compared, so an additional key fails the test just as a missing one
        // does.
        QCOMPARE(fake().story().turns().back(), json({{"mode", "speaker"}, {"model", "m1"}, {"trigger", "regenerate"},
                                                      {"participantId", "p_ann"}, {"sessionId", m_id}, {"modelRelay", true}}));
        const RoleplayMessage fresh = story().messages().last();
        // Regenerating replaces the line with a new message instead of editing the old one, hence
        // the different id.
        QVERIFY(fresh.id() != QString::fromStdString(old));
        QCOMPARE(fresh.alternatives(), expected);
        QCOMPARE(fresh.alternativeIndex(), qint64(0));
        QCOMPARE(fresh.content(), QString("Ann nods and smiles."));
        // The alternatives must have reached the service as well; a list kept only in the client
        // would be lost at the next load.
        QCOMPARE(fake().roleplay().messages(m_id).back()["alternatives"].size(), size_t(expected.size()));
        QVERIFY(!story().isBusy());
    }

    // The line carries a name but no participantId, and Zed is not found among the participants.
    // The turn therefore goes out without a participantId key and with the caller's model.
    void regenerateOfAnUnknownSpeakerUsesTheGivenModel()
    {
        makeStory();
        const std::string old = addLine({{"role", "assistant"}, {"content", ""}, {"characterName", "Zed"}});
        await(story().regenerate(messageWithID(old), "m1"));
        QCOMPARE(fake().story().turns().back(), json({{"mode", "speaker"}, {"model", "m1"}, {"trigger", "regenerate"},
                                                      {"sessionId", m_id}, {"modelRelay", true}}));
        // Nothing to keep: no alternatives written.
        QCOMPARE(requests("PATCH", "messages/{id}"), size_t(0));
    }

    // A regenerate whose turn brings no new line of that speaker puts the old line back, with
    // its texts as alternatives, instead of leaving the story without it.
    void aFailedRegenerateRestoresTheOldLine()
    {
        makeStory();
        const std::string old = addLine({{"role", "assistant"}, {"content", "Old"}, {"characterName", "Bo"},
                                         {"participantId", "p_bo"}, {"alternatives", {"Older"}}});
        // Queued for the next turn, so it is the regenerate that is refused.
        fake().story().addTurn(RoleplayTurn::refuse(ServiceReplies::workspaceError(500, "model down", "upstream")));
        await(story().regenerate(messageWithID(old), "m1"));
        // Bo has a model of his own, which wins over the m1 passed in. Ann's regenerate above
        // sends m1.
        QCOMPARE(fake().story().turns().back()["model"], json("bo-model"));
        QCOMPARE(story().errorMessage(), std::optional<QString>("model down"));
        // Exactly one line: the old one is back, and it is not there twice.
        QCOMPARE(story().messages().size(), 1);
        const RoleplayMessage restored = story().messages().last();
        QCOMPARE(restored.content(), QString("Old"));
        QCOMPARE(restored.participantID(), QString("p_bo"));
        // The line's own text heads the list, as a new text would after a successful regenerate.
        QCOMPARE(restored.alternatives(), (QStringList{"Old", "Older"}));
        QVERIFY(!story().isBusy());
    }

    // In story mode a line is part of a directed turn, so the whole turn is redone. The service is
    // asked to cut the turn, then a director turn runs in place of a speaker turn, with
    // storyAutoReplyLimit sent as turnMessageLimit.
    void storyModeRegenerateCutsTheTurnAndDirectsAgain()
    {
        makeStory({{"storyMode", true}, {"storyAutoReplyLimit", 4}});
        addLine({{"role", "user"}, {"content", "Go"}, {"turnId", "t1"}});
        const std::string segment = addLine({{"role", "assistant"}, {"content", "Part"}, {"turnId", "t1"}});
        await(story().regenerate(messageWithID(segment), "m1"));
        QCOMPARE(requests("POST", "sessions/" + m_id + "/truncate-turn"), size_t(1));
        QCOMPARE(fake().story().turns().back(), json({{"mode", "director"}, {"model", "m1"}, {"turnMessageLimit", 4},
                                                      {"sessionId", m_id}, {"modelRelay", true}}));
        // No alternatives are written for a redone turn, unlike for a single speaker's line.
        QCOMPARE(requests("PATCH", "messages/{id}"), size_t(0));
        QCOMPARE(story().messages().last().content(), QString("Scene part 3."));
    }

    // Two reasons to refuse are covered: a line whose id is only a local one, and a story that is
    // busy. In both cases deleteFrom() returns false and regenerate() ends without sending a turn.
    void localOrBusyLinesAreLeftAlone()
    {
        makeStory();
        const RoleplayMessage local(json{{"id", "local-ABC"}, {"role", "assistant"}, {"content", "x"}});
        await(story().regenerate(local, "m"));
        QVERIFY(!await(story().deleteFrom(local)));
        const std::string id = addLine({{"role", "assistant"}, {"content", "x"}});
        // Marks the story busy by hand, with no proxy turn behind it, so it must also be cleared
        // by hand. The line itself is an ordinary stored one, which leaves the flag as the only
        // reason for the refusal.
        story().setProxyRunning(true);
        QVERIFY(!await(story().deleteFrom(messageWithID(id))));
        await(story().regenerate(messageWithID(id), "m"));
        story().setProxyRunning(false);
        QCOMPARE(requests("DELETE", "messages/{id}"), size_t(0));
        QVERIFY(fake().story().turns().empty());
    }

    // Deleting the second of three lines takes the third with it, so one is left after the reload.
    void deleteFromHereReloads()
    {
        makeStory();
        addLine({{"role", "user"}, {"content", "a"}});
        const std::string second = addLine({{"role", "assistant"}, {"content", "b"}});
        addLine({{"role", "user"}, {"content", "c"}});
        QVERIFY(await(story().deleteFrom(messageWithID(second))));
        QCOMPARE(story().messages().size(), 1);
        // A message that is gone has no id to send: refused with its error.
        QVERIFY(!await(story().deleteFrom(messageWithID(second))));
        QVERIFY(story().errorMessage());
        QVERIFY(!story().isBusy());
    }

    // The line has two alternatives, so 0 and 1 are valid. Both -1 and 2 lie just outside and must
    // be ignored without a request.
    void selectingAnAlternative_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("changes");
        QTest::newRow("-1") << -1 << false;
        QTest::newRow("past the end") << 2 << false;
        QTest::newRow("second") << 1 << true;
    }
    void selectingAnAlternative()
    {
        QFETCH(int, index);
        QFETCH(bool, changes);
        makeStory();
        const std::string id = addLine({{"role", "assistant"}, {"content", "A"}, {"alternatives", {"A", "B"}}, {"alternativeIndex", 0}});
        await(story().selectAlternative(messageWithID(id), index));
        QCOMPARE(requests("PATCH", "messages/" + id), size_t(changes ? 1 : 0));
        QCOMPARE(messageWithID(id).content(), QString(changes ? "B" : "A"));
        if (changes) {
            // The chosen text is saved together with its index, so the stored content agrees with
            // the stored choice.
            QCOMPARE(fake().roleplay().messages(m_id).back()["content"], json("B"));
            QCOMPARE(fake().roleplay().messages(m_id).back()["alternativeIndex"], json(1));
        }
    }

    // A failed save puts the line back, unless a later selection changed it meanwhile.
    void aFailedSelectionRestoresOnlyItsOwnChange()
    {
        makeStory();
        const std::string id = addLine({{"role", "assistant"}, {"content", "A"}, {"alternatives", {"A", "B", "C"}}});
        const std::string gate = test::uniqueGate("patch");
        FakeReply refused = ServiceReplies::workspaceError(500, "save failed", "broken");
        // Keeps the refusal back until release(gate), which leaves time for a second selection
        // while the first save is still open.
        refused.heldBy(gate);
        // Applies to one PATCH only; the second selection's save is not caught by it.
        fake().core().addRule(ServiceRule::on("PATCH", "workspace/api/messages/" + id).once().answer(refused));
        const RoleplayMessage original = messageWithID(id);
        // Deliberately not awaited. The text must already be B on the next line, because the
        // change is shown before the service has answered.
        auto first = story().selectAlternative(original, 1);
        QCOMPARE(messageWithID(id).content(), QString("B"));
        // The held refusal must meet the first save: the second is sent only once the first arrived.
        QTRY_COMPARE(fake().core().count("PATCH", "workspace/api/messages/" + id), size_t(1));
        await(story().selectAlternative(original, 2));
        fake().core().release(gate);
        await(first);
        // Restoring A here would undo the second selection, which was saved. The first failure may
        // only report its error.
        QCOMPARE(messageWithID(id).content(), QString("C"));
        QCOMPARE(story().errorMessage(), std::optional<QString>("save failed"));
        // Alone, the failure restores the line.
        fake().core().addRule(ServiceRule::on("PATCH", "workspace/api/messages/" + id).once().answer(
            ServiceReplies::workspaceError(500, "save failed", "broken")));
        // Selecting A fails, and the line returns to C, the text shown just before this selection,
        // not to the A it began with.
        await(story().selectAlternative(messageWithID(id), 0));
        QCOMPARE(messageWithID(id).content(), QString("C"));
    }

    // Acting for the player takes two turns: a user-proxy turn that writes the draft, then an
    // ordinary turn that sends it. The narrator's model, narr, is used for the draft although m1
    // was passed.
    void actForMeSendsACompleteDraft()
    {
        makeStory({{"narratorModelId", "narr"}});
        fake().story().addTurn(RoleplayTurn()
                                   .event(RoleplayTurn::delta("  I wave", "anyone"))
                                   .event(RoleplayTurn::error("429 busy upstream"))
                                   .event(RoleplayTurn::done(true))
                                   .event(RoleplayTurn::delta(" back.\n"))
                                   .event(RoleplayTurn::done(false)),
                               [](const json &body) { return body.value("mode", "") == "user-proxy"; });
        await(story().actForMe("m1"));
        const auto turns = fake().story().turns();
        QCOMPARE(turns[0], json({{"sessionId", m_id}, {"mode", "user-proxy"}, {"model", "narr"}, {"modelRelay", true}}));
        QCOMPARE(turns[1]["content"], json("I wave back."));
        QCOMPARE(turns[1]["autoGenerated"], json(true));
        QCOMPARE(turns[1]["inputMode"], json("character"));
        QCOMPARE(story().proxyDraft(), QString());
        // The error event is shown as sent, without the busy line.
        QCOMPARE(story().errorMessage(), std::optional<QString>("429 busy upstream"));
        QVERIFY(!story().isBusy());
    }

    // A draft that did not complete, or was stopped, stays in proxyDraft() for the player and is
    // not sent. That is why only one turn is recorded.
    void actForMeKeepsAnUnfinishedDraft_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("incomplete") << false;
        QTest::newRow("stopped") << true;
    }
    void actForMeKeepsAnUnfinishedDraft()
    {
        QFETCH(bool, stop);
        makeStory();
        const std::string gate = test::uniqueGate("proxy");
        RoleplayTurn turn;
        turn.event(RoleplayTurn::delta("Maybe"));
        if (stop)
            turn.stallUntil(gate);
        else
            turn.event(RoleplayTurn::done(true));
        fake().story().addTurn(turn);
        auto running = story().actForMe("m1");
        if (stop) {
            // Waits for the first text before cancelling; an earlier cancel could leave no draft
            // to keep.
            QTRY_COMPARE(story().proxyDraft(), QString("Maybe"));
            story().task()->cancel();
        }
        await(running);
        QCOMPARE(story().proxyDraft(), QString("Maybe"));
        QCOMPARE(fake().story().turns().size(), size_t(1));
        // Neither stopping nor an incomplete draft counts as an error.
        QVERIFY(!story().errorMessage());
        QVERIFY(!story().isProxyRunning());
        QVERIFY(!story().task());
        // Lets the stalled answer end, since the fake lives on for the following tests. In the
        // incomplete row nothing waits at this gate.
        fake().core().release(gate);
    }

    void presenceChanges()
    {
        makeStory();
        // Taken before the change, because opening the story may already have loaded it. The later
        // comparison shows that the presence reply alone updated the story, with no further load.
        const size_t loads = requests("GET", "sessions/" + m_id);
        const auto ann = RoleplaySession::participants(story().session()->roleplayConfig())[1];
        QVERIFY(await(story().setPresence(ann, true, "tired")));
        QCOMPARE(story().messages().last().content(), QString("p_ann leaves."));
        QCOMPARE(story().presenceNotice()->name, QString("Ann"));
        QVERIFY(story().presenceNotice()->leave);
        QVERIFY(story().session()->roleplayConfig().contains("presenceLog"));
        QCOMPARE(requests("GET", "sessions/" + m_id), loads);
        fake().core().addRule(ServiceRule::on("POST", "workspace/api/roleplay/presence").once().answer(
            ServiceReplies::workspaceError(429, "429: too many requests", "rate_limited")));
        QVERIFY(!await(story().setPresence(ann, false, "")));
        // Here the busy text is put in front of the service's message. An error event inside a
        // turn shows its 429 text alone, as actForMeSendsACompleteDraft() checks.
        QCOMPARE(story().errorMessage(), std::optional(localized("roleplay.error.busy") + "\n429: too many requests"));
    }

    // The text streamed during a summary turn is no line of the story, so nothing may appear in
    // pending().
    void summaryTurnsShowNoText()
    {
        makeStory();
        fake().story().addTurn(RoleplayTurn().event(RoleplayTurn::delta("secret")).event(RoleplayTurn::summaryUpdated("So far.")));
        await(story().summarize("m1"));
        QCOMPARE(fake().story().turns().back(), json({{"mode", "summary"}, {"model", "m1"}, {"sessionId", m_id}, {"modelRelay", true}}));
        QVERIFY(story().pending().isEmpty());
    }

    // The three rows differ only in the heading of the player's line. With no player the localized
    // "you" is used, but a player without a name gives empty brackets, not that fallback.
    void transcriptOfTheCommittedStory_data()
    {
        QTest::addColumn<json>("players");
        QTest::addColumn<QString>("expected");
        // %1 stands for the narrator in two places, since both the line with the narrator id and
        // the one with the narrator's name must get the localized label.
        const QString rest = QString("【%1】Night.\n\n【%2】Stage\n\n【Ann】Hi\n\n【%1】Dusk.")
                                 .arg(localized("roleplay.narrator"), localized("roleplay.chat.directorLabel"));
        QTest::newRow("named player") << json({{{"id", "u"}, {"isUser", true}, {"name", "Me"}}}) << "【Me】Hello\n\n" + rest;
        QTest::newRow("no player") << json::array() << "【" + localized("roleplay.player.you") + "】Hello\n\n" + rest;
        QTest::newRow("nameless player") << json({{{"id", "u"}, {"isUser", true}}}) << "【】Hello\n\n" + rest;
    }
    void transcriptOfTheCommittedStory()
    {
        QFETCH(json, players);
        QFETCH(QString, expected);
        makeStory({{"participants", players}});
        // Seven lines go in and five come out: the hidden one and the one without text are left
        // out. The last line has no participantId, so it is recognised as the narrator's by its
        // name alone.
        for (const json &message : {json{{"role", "user"}, {"content", "Hello"}},
                                    json{{"role", "assistant"}, {"content", "Night."}, {"participantId", "narrator"}},
                                    json{{"role", "user"}, {"content", "Stage"}, {"inputMode", "director"}},
                                    json{{"role", "assistant"}, {"content", "Hidden"}, {"hidden", true}},
                                    json{{"role", "assistant"}, {"content", ""}, {"characterName", "Ann"}},
                                    json{{"role", "assistant"}, {"content", "Hi"}, {"characterName", "Ann"}},
                                    json{{"role", "assistant"}, {"content", "Dusk."}, {"characterName", "旁白"}}})
            fake().roleplay().addMessage(m_id, message);
        await(story().load());
        // Set after the load, as a line not yet stored; the transcript must not contain it.
        story().setPending({RoleplayMessage(json{{"role", "user"}, {"content", "pending"}})});
        QCOMPARE(story().transcript(), expected);
    }
};

HALVERN_TEST(RoleplayReworkTest)

#include "RoleplayReworkTest.moc"
