/*
 * Builds stream events by hand and applies them to one RoleplayStory, then checks what the story
 * holds and reports. Lines still in progress sit in pending(), and finished ones move to
 * messages(). Side effects land on the session, the notices, the limit flag or the error text. A
 * fresh world is made before each test and the story is fetched from its store, so nothing applied
 * in one test reaches the next. The story starts without a session, and tests that depend on
 * roleplayConfig must call useSession first.
 */
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "roleplay/engine/RoleplayTurnBodies.h"
#include "roleplay/store/RoleplayStore.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::RoleplayStreamEvents;
using json = nlohmann::json;

namespace {

RoleplayMessage line(json object)
{
    return RoleplayMessage(std::move(object));
}
// The id is derived from the content, so player("hi") has the id "local-P-hi" and two lines with
// equal text share an id.
RoleplayMessage player(const std::string &content)
{
    return line({{"id", "local-P-" + content}, {"role", "user"}, {"content", content}});
}
// Everything here is fixed by the arguments, createdAt included, so calling it twice with the same
// arguments gives equal JSON. The commit test relies on that to rebuild the line it expects.
RoleplayMessage speaker(const std::string &participant, const std::string &content, const std::string &name = "")
{
    return line({{"id", "local-S-" + participant}, {"role", "assistant"}, {"content", content},
                 {"characterName", name}, {"participantId", participant}, {"createdAt", 5.0}});
}
RoleplayStreamEvent ev(RoleplayStreamEvent::Payload payload)
{
    return RoleplayStreamEvent{std::move(payload)};
}
// The lines as "participant:content" (user lines as "U:content").
QStringList summary(const QList<RoleplayMessage> &messages)
{
    // A speaker line without a participantId comes out with nothing before the colon, as in ":old"
    // or ":x".
    QStringList out;
    for (const RoleplayMessage &message : messages)
        out << (message.role() == "user" ? QStringLiteral("U") : message.participantID()) + ":" + message.content();
    return out;
}

} // namespace

// Applying stream events to a story: the placeholder, commit and story-segment rules, the
// bookkeeping and notices, the busy text, and the row-by-row change reports.
class RoleplayStreamApplyTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Optional so that each test can build and destroy its own world while the service fake in
    // m_service lives on for the whole class.
    std::optional<test::RoleplayStoreWorld> m_world;
    // Points into the store inside m_world and is not owned here. It is valid only between init()
    // and cleanup().
    RoleplayStory *m_story = nullptr;

    RoleplayStory &story() { return *m_story; }
    void useSession(json config)
    {
        // The session id matches the story id asked for in init(). The config is the only other
        // field, so what a test later finds in it came from the test or from an applied event.
        story().setSession(RoleplaySession(json{{"id", "s1"}, {"roleplayConfig", std::move(config)}}));
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        // The world has to exist before the next line, because the story pointer is taken from its
        // store.
        m_world.emplace(*m_service->fake, test::StoreTime::manual);
        m_story = m_world->store.story(QStringLiteral("s1"));
    }
    void cleanup()
    {
        m_world.reset();
    }

    // A start reuses the last speaker line while that line has no text, and adds a new line
    // otherwise. This keeps a single empty placeholder on screen when the speaker changes before
    // saying anything.
    void participantStartTakesTheNewestEmptySpeakerLine()
    {
        // The waiting line belongs to the narrator and has a Chinese name, so the checks below
        // show that both the participant and the name are overwritten, not just filled in.
        story().setPending({player("hi"), speaker("narrator", "", "旁白")});
        story().applyStreamEvent(ev(ParticipantStart{"a", "Ann"}), true);
        QCOMPARE(story().pending().size(), 2);
        const RoleplayMessage placeholder = story().pending()[1];
        QCOMPARE(placeholder.participantID(), QString("a"));
        QCOMPARE(placeholder.characterName(), QString("Ann"));
        QVERIFY(placeholder.id().startsWith("local-"));
        // The prefix "local-" has 6 characters, and 36 is the length of a UUID written with
        // hyphens and no braces.
        QCOMPARE(placeholder.id().size(), 6 + 36);
        // Upper-cases the whole id and then restores the prefix, so the two sides are equal only
        // if the part after "local-" has no lower-case letter. For example "local-ab" would become
        // "local-AB" and fail.
        QCOMPARE(placeholder.id(), placeholder.id().toUpper().replace("LOCAL-", "local-"));
        // B before any text of A takes A's place; after A's text, B comes after it.
        story().applyStreamEvent(ev(ParticipantStart{"b", "Bo"}), true);
        QCOMPARE(summary(story().pending()), (QStringList{"U:hi", "b:"}));
        story().applyStreamEvent(ev(Delta{QString("b"), "Hello"}), true);
        // The second argument is false here, yet the placeholder still appears: it holds back
        // deltas, not starts.
        story().applyStreamEvent(ev(ParticipantStart{"c", "Cy"}), false);
        QCOMPARE(summary(story().pending()), (QStringList{"U:hi", "b:Hello", "c:"}));
    }

    // Three ways to address a delta when a and b both have text: by a known id, with no id, and
    // with an id that no pending line has.
    void deltaGoesToItsSpeaker_data()
    {
        QTest::addColumn<QString>("participant"); // "-" for none
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("matching") << "a" << QStringList{"U:hi", "a:A+", "b:B"};
        QTest::newRow("none: newest speaker") << "-" << QStringList{"U:hi", "a:A", "b:B+"};
        // An unknown id neither loses the text nor adds it to the newest speaker. It opens a line
        // at the end, and that line has an empty name because a delta carries none.
        QTest::newRow("unknown: new line") << "z" << QStringList{"U:hi", "a:A", "b:B", "z:+"};
    }
    void deltaGoesToItsSpeaker()
    {
        QFETCH(QString, participant);
        QFETCH(QStringList, expected);
        story().setPending({player("hi"), speaker("a", "A"), speaker("b", "B")});
        // The table uses "-" as its marker for no participant, since an empty string is a
        // different value from a missing one in these events.
        const std::optional<QString> id = participant == "-" ? std::nullopt : std::optional(participant);
        story().applyStreamEvent(ev(Delta{id, "+"}), true);
        QCOMPARE(summary(story().pending()), expected);
        if (participant == "z")
            QCOMPARE(story().pending().last().characterName(), QString());
    }

    void deltasThatAreNotShown()
    {
        // Story mode with only the player's line pending.
        useSession({{"storyMode", true}});
        // No speaker line is pending and the delta names nobody, so in story mode there is nowhere
        // to put the text and it is dropped.
        story().setPending({player("hi")});
        story().applyStreamEvent(ev(Delta{std::nullopt, "x"}), true);
        QCOMPARE(summary(story().pending()), QStringList{"U:hi"});
        // A summary turn: deltas dropped, a start still adds its placeholder.
        useSession({{"storyMode", "yes"}});
        // The flag "yes" is not the boolean true, so story mode is off and only the false argument
        // can be what drops this delta. The same delta is shown further down when the argument is
        // true.
        story().applyStreamEvent(ev(Delta{std::nullopt, "x"}), false);
        QCOMPARE(summary(story().pending()), QStringList{"U:hi"});
        story().applyStreamEvent(ev(ParticipantStart{"a", "Ann"}), false);
        QCOMPARE(summary(story().pending()), (QStringList{"U:hi", "a:"}));
        // Story mode flag other than true: the delta makes its own line.
        story().setPending({player("hi")});
        story().applyStreamEvent(ev(Delta{std::nullopt, "x"}), true);
        // The new line has no participant, which is why nothing stands before the colon.
        QCOMPARE(summary(story().pending()), (QStringList{"U:hi", ":x"}));
    }

    // The player's pending lines go to messages before the finished speaker line, so the stored
    // order is question, then answer. Other speakers' pending lines stay where they are.
    void participantDoneCommitsThePlayerThenTheLine()
    {
        // An existing message shows that commits are appended after what is already there.
        story().setMessages({line({{"id", "m0"}, {"role", "assistant"}, {"content", "old"}})});
        story().setPending({player("hi"), speaker("a", "Hello", "Ann"), speaker("b", "")});
        story().applyStreamEvent(ev(ParticipantDone{"a", "m9", false}), true);
        QCOMPARE(summary(story().messages()), (QStringList{":old", "U:hi", "a:Hello"}));
        const RoleplayMessage committed = story().messages().last();
        // The committed line must equal the pending one in every field except the id, which
        // changes from the local one to the "m9" sent with the event.
        json expected = speaker("a", "Hello", "Ann").raw;
        expected["id"] = "m9";
        QCOMPARE(committed.raw, expected);
        QCOMPARE(summary(story().pending()), QStringList{"b:"});
        // No matching line: only the player's lines move.
        story().setPending({player("again"), speaker("b", "")});
        // Nobody named "zz" is pending, so no message is made for "m10" and b's empty line is left
        // alone. The player's line is still committed.
        story().applyStreamEvent(ev(ParticipantDone{"zz", "m10", false}), true);
        QCOMPARE(summary(story().pending()), QStringList{"b:"});
        QCOMPARE(story().messages().last().content(), QString("again"));
    }

    // A story segment commits the player's lines in order, throws away the speaker's draft, and
    // then adds its own text as a message.
    void storySegmentsReplaceThePlaceholders()
    {
        // The draft sits between two player lines, so the result shows that it is removed from the
        // middle without disturbing the order of "one" and "two".
        story().setPending({player("one"), speaker("a", "draft"), player("two")});
        story().applyStreamEvent(ev(StoryAppend{"m5", "旁白", "narrator", "Night falls."}), true);
        QVERIFY(story().pending().isEmpty());
        QCOMPARE(summary(story().messages()), (QStringList{"U:one", "U:two", "narrator:Night falls."}));
        QCOMPARE(story().messages().last().id(), QString("m5"));
        // Pins the number of JSON fields, so a field added to or lost from an appended segment
        // fails here.
        QCOMPARE(story().messages().last().raw.size(), size_t(6));
        // A merge replaces the whole text of the message with that id; it does not append. The
        // next merge names an id that no message has and must leave "Night fell." unchanged.
        story().applyStreamEvent(ev(StoryMerge{"m5", "Night fell."}), true);
        story().applyStreamEvent(ev(StoryMerge{"unknown", "x"}), true);
        QCOMPARE(story().messages().last().content(), QString("Night fell."));
    }

    // The second field of Done is the limit flag. It is overwritten by each Done, so a later turn
    // that ends without it clears the earlier state.
    void doneSetsAndClearsTheLimit()
    {
        story().applyStreamEvent(ev(Done{false, true}), true);
        QVERIFY(story().reachedLimit());
        story().applyStreamEvent(ev(Done{true, false}), true);
        QVERIFY(!story().reachedLimit());
    }

    // A notice needs a delta other than 0 or a move to another stage. With 0 and familiar to
    // familiar there is none, while 0 and familiar to trusted raises one.
    void affectionLogsAndAnnounces_data()
    {
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QString>("newStage"); // "" for none
        QTest::newRow("no change") << qint64(0) << "familiar" << "familiar" << false << "";
        QTest::newRow("stage only") << qint64(0) << "trusted" << "familiar" << true << "trusted";
        QTest::newRow("delta only") << qint64(-3) << "familiar" << "familiar" << true << "";
        // The delta of 2 is enough to raise the notice, but "bestie" is not a known stage, so the
        // notice carries no new stage.
        QTest::newRow("unknown stage") << qint64(2) << "bestie" << "familiar" << true << "";
    }
    void affectionLogsAndAnnounces()
    {
        QFETCH(qint64, delta);
        QFETCH(QString, stage);
        QFETCH(QString, previous);
        QFETCH(bool, notice);
        QFETCH(QString, newStage);
        // The extra "custom" key stands for config entries the event knows nothing about. It must
        // survive the rewrite of the config.
        useSession({{"participants", json::array()}, {"custom", 1}});
        story().applyStreamEvent(ev(Affection{"a", "Ann", "m1", delta, 42, stage, previous}), true);
        const JSONObject config = story().session()->roleplayConfig();
        QCOMPARE(config["custom"], json(1));
        // Looks for the message id anywhere in the config, and does so for every row: the change
        // is logged even when no notice is raised.
        QVERIFY(config.dump().find("m1") != std::string::npos);
        QCOMPARE(story().affectionNotice().has_value(), notice);
        if (notice) {
            QCOMPARE(story().affectionNotice()->delta, delta);
            QCOMPARE(story().affectionNotice()->value, qint64(42));
            // Compares presence first, because the stage below may be dereferenced only when there
            // is one.
            QCOMPARE(story().affectionNotice()->newStage.has_value(), !newStage.isEmpty());
            if (!newStage.isEmpty())
                QCOMPARE(RoleplayAffection::rawValue(*story().affectionNotice()->newStage), newStage);
        }
    }

    // An unknown stage is ignored altogether. A known one raises a notice, but the nickname is
    // kept for close and dropped for trusted, although the event carries "Annie" each time.
    void stageEventsKeepNicknamesOnlyForWarmStages_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("raised");
        QTest::addColumn<bool>("nickname");
        QTest::newRow("trusted") << "trusted" << true << false;
        QTest::newRow("close") << "close" << true << true;
        QTest::newRow("unknown") << "soulmate" << false << false;
    }
    void stageEventsKeepNicknamesOnlyForWarmStages()
    {
        QFETCH(QString, stage);
        QFETCH(bool, raised);
        QFETCH(bool, nickname);
        useSession({{"participants", json::array()}});
        // Created after useSession, so the signal count covers the event alone and not the setting
        // of the session.
        QSignalSpy session(&story(), &RoleplayStory::sessionChanged);
        story().applyStreamEvent(ev(StageEvent{"a", "Ann", stage, QString("m1"), QString("Annie")}), true);
        QCOMPARE(story().stageEventNotice().has_value(), raised);
        // A known stage changes the session exactly once. An unknown one must not announce a
        // change, since nothing was written.
        QCOMPARE(session.count(), raised ? 1 : 0);
        if (raised)
            QCOMPARE(story().stageEventNotice()->nickname.has_value(), nickname);
    }

    // Without a session there is nowhere to store these events, but the presence and character
    // notices still appear and no session is made up to hold them.
    void noticesWithoutASession()
    {
        story().applyStreamEvent(ev(Presence{"a", "Ann", true, "tired", "m1"}), true);
        story().applyStreamEvent(ev(SummaryUpdated{"So far"}), true);
        story().applyStreamEvent(ev(CharacterCreated{"r1", "p1", "Neo"}), true);
        QVERIFY(!story().session());
        QCOMPARE(story().presenceNotice()->name, QString("Ann"));
        QVERIFY(story().presenceNotice()->leave);
        QCOMPARE(story().newCharacterNotice()->name, QString("Neo"));
        // A repeated event raises a new notice all the same.
        const auto first = *story().presenceNotice();
        story().applyStreamEvent(ev(Presence{"a", "Ann", true, "tired", "m1"}), true);
        QVERIFY(*story().presenceNotice() != first);
    }

    void summaryAndPresenceAreKeptOnTheSession()
    {
        useSession({{"participants", json::array()}});
        // An empty summary is a real value: it is written as "" and not skipped as if it were
        // missing.
        story().applyStreamEvent(ev(SummaryUpdated{""}), true);
        QCOMPARE(story().session()->raw["roleplaySummary"], json(""));
        // The false means a return, not a leave. Returns are recorded in the config too, found
        // here by their message id.
        story().applyStreamEvent(ev(Presence{"a", "Ann", false, "", "m2"}), true);
        QVERIFY(story().session()->roleplayConfig().dump().find("m2") != std::string::npos);
    }

    // The busy hint depends only on the digits 429 appearing somewhere in the text. "request 14295
    // failed" contains them and gets the hint, while "Too many requests" has no digits and stays
    // as it is.
    void failureTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("busy");
        QTest::newRow("429 quoted") << "HTTP 429: slow down" << true;
        QTest::newRow("500") << "HTTP 500: broken" << false;
        QTest::newRow("inside a number") << "request 14295 failed" << true;
        QTest::newRow("plain") << "Too many requests" << false;
    }
    void failureTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, busy);
        // The hint goes on a line of its own above the original text, which is always kept.
        const QString expected = busy ? localized("roleplay.error.busy") + "\n" + text : text;
        QCOMPARE(friendlyErrorText(text), expected);
        story().applyStreamEvent(ev(Error{text}), true);
        QCOMPARE(story().errorMessage(), std::optional(expected));
        // Cleared so that the check after ParticipantError cannot pass on the text left by Error.
        story().setErrorMessage(std::nullopt);
        story().applyStreamEvent(ev(ParticipantError{"a", text}), true);
        QCOMPARE(story().errorMessage(), std::optional(expected));
    }

    // A delta reports its row alone: the list on screen never resets while text streams.
    void changesAreReportedByRow()
    {
        // Set before the spies exist, so the signal for replacing the whole list is not counted.
        story().setPending({player("hi"), speaker("a", "")});
        QSignalSpy rows(&story(), &RoleplayStory::rowChanged);
        QSignalSpy pending(&story(), &RoleplayStory::pendingChanged);
        QSignalSpy messages(&story(), &RoleplayStory::messagesChanged);
        story().applyStreamEvent(ev(Delta{QString("a"), "Hel"}), true);
        story().applyStreamEvent(ev(Delta{QString("a"), "lo"}), true);
        // One signal per delta, with three arguments: which list, which row, and what kind of
        // change. The speaker's line is row 1 because the player's line is row 0.
        QCOMPARE(rows.count(), 2);
        QCOMPARE(rows[1][0].value<RoleplayStory::RowList>(), RoleplayStory::RowList::pending);
        QCOMPARE(rows[1][1].toInt(), 1);
        QCOMPARE(rows[1][2].value<RoleplayStory::RowChange>(), RoleplayStory::RowChange::textGrown);
        // The list-wide signals must stay silent, or a view would rebuild all its rows for each
        // piece of text.
        QCOMPARE(pending.count(), 0);
        QCOMPARE(messages.count(), 0);
        // Drops the two delta signals so that the indexes below count from the commit.
        rows.clear();
        story().applyStreamEvent(ev(ParticipantDone{"a", "m1", false}), true);
        // The player's line leaves pending row 0, then both arrive in messages.
        QCOMPARE(rows.count(), 4);
        QCOMPARE(rows[0][2].value<RoleplayStory::RowChange>(), RoleplayStory::RowChange::committed);
        QCOMPARE(rows[1][0].value<RoleplayStory::RowList>(), RoleplayStory::RowList::messages);
        QCOMPARE(rows[1][2].value<RoleplayStory::RowChange>(), RoleplayStory::RowChange::inserted);
        // The messages list started empty, so the player's line takes row 0 and the speaker's line
        // row 1.
        QCOMPARE(rows[3][1].toInt(), 1);
        QCOMPARE(story().messages().last().content(), QString("Hello"));
    }
};

HALVERN_TEST(RoleplayStreamApplyTest)

#include "RoleplayStreamApplyTest.moc"
