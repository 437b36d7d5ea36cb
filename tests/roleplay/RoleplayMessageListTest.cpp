/*
 * Changes a story through its setters and stream events and checks that a list model built on it
 * shows the right rows and emits the right signals. The rows are message ids, then possibly
 * "typing", "retry" or "continue", then "bottom". The fake service is started once for the class,
 * while the store around it and the story are made anew for each test. Speaker lookup, the
 * regenerate rule and the scroll decisions are static functions, tested without a list.
 */
#include "RoleplayEngineTestSupport.h"
#include "TestRegistry.h"

#include "roleplay/chat/RoleplayMessageListModel.h"
#include "roleplay/chat/RoleplayScrollFollow.h"
#include "roleplay/store/RoleplayStore.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::RoleplayStreamEvents;
using json = nlohmann::json;
using halvern::test::await;

namespace {

RoleplayMessage line(json object)
{
    return RoleplayMessage(std::move(object));
}
// Wraps a single payload, such as a Delta, so that a test can name the event it sends without
// spelling out the envelope.
RoleplayStreamEvent ev(RoleplayStreamEvent::Payload payload)
{
    return RoleplayStreamEvent{std::move(payload)};
}
// Serves both as the session's config and as the direct argument of participantFor. Ann has an
// avatar and Bo has none, and the player is marked by isUser.
json cast()
{
    return {{"participants", json::array({{{"id", "user"}, {"isUser", true}, {"name", "Me"}},
                                          {{"id", "p_ann"}, {"name", "Ann"}, {"avatar", "/a.png"}},
                                          {{"id", "p_bo"}, {"name", "Bo"}}})}};
}

} // namespace

// The story's message list: stable row identities fed by the story's row-level edits, the
// offered next step, the typing row, the speaker lookup and the scroll decisions.
class RoleplayMessageListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Optional so that init can build a fresh world and cleanup can destroy it while the service
    // keeps running.
    std::optional<test::RoleplayStoreWorld> m_world;
    // Obtained from the world's store, so it has to be fetched again after each rebuild and must
    // not be used after cleanup.
    RoleplayStory *m_story = nullptr;

    RoleplayStory &story() { return *m_story; }
    // update replaces whole top-level keys and does not merge inside them: a roleplayConfig in
    // extra takes the place of the config argument entirely. The id has to match the story that
    // init fetched.
    void useSession(json config, json extra = json::object())
    {
        json raw = {{"id", "s1"}, {"roleplayConfig", std::move(config)}};
        raw.update(extra);
        story().setSession(RoleplaySession(raw));
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    // Manual store time keeps timed work in the store from depending on the real clock. This runs
    // before each data row too, so rows share no story state.
    void init()
    {
        m_world.emplace(*m_service->fake, test::StoreTime::manual);
        m_story = m_world->store.story(QStringLiteral("s1"));
    }
    // The world was built on the fake service, so it goes first, while the service still exists.
    void cleanup()
    {
        m_world.reset();
    }

    // A turn streams in row by row: the player's line, the typing row, text growing in one row,
    // the commit; identities stay and no reset happens.
    void rowsFollowTheStorysRowEdits()
    {
        // The session must come before the events, as it holds the cast in which p_bo is looked
        // up.
        useSession(cast());
        story().setMessages({line({{"id", "m1"}, {"role", "assistant"}, {"content", "Hi"}, {"participantId", "p_ann"}})});
        RoleplayMessageListModel list(story());
        // Watches the model from here on and reports breaches of the item-model contract, such as
        // wrong insert or remove ranges, as test failures.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Created after the list and checked at the very end: a reset at any point of the turn
        // would make an attached view drop its rows and scroll state.
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
        QCOMPARE(list.rowIDs(), (QStringList{"m1", "bottom"}));

        story().setGenerating(true);
        story().applyStreamEvent(ev(ParticipantStart{"p_bo", "Bo"}), true);
        QCOMPARE(list.rowIDs().first(), QStringLiteral("m1"));
        QVERIFY(list.rowIDs().contains("typing"));
        // The pending line has a temporary id until the service supplies one, so the test reads it
        // from the story instead of assuming its form.
        const QString placeholder = story().pending().constLast().id();

        // Dropping the changes seen so far makes the later check cover just the growing text.
        changes.clear();
        story().applyStreamEvent(ev(Delta{std::optional<QString>("p_bo"), "Hel"}), true);
        // With the first text the typing row is gone and the line stands under its temporary id.
        QCOMPARE(list.rowIDs(), (QStringList{"m1", placeholder, "bottom"}));
        story().applyStreamEvent(ev(Delta{std::optional<QString>("p_bo"), "lo"}), true);
        QVERIFY(changes.count() >= 1);
        // The first argument of dataChanged is the top-left index. Row 1 is the growing line,
        // since m1 holds row 0.
        const QModelIndex grown = changes.constLast().at(0).toModelIndex();
        QCOMPARE(grown.row(), 1);
        QCOMPARE(list.messageAt(1)->content(), QStringLiteral("Hello"));

        story().applyStreamEvent(ev(ParticipantDone{"p_bo", "m2", false}), true);
        // Committed under the service's id; the turn still runs, so the next speaker is awaited.
        QCOMPARE(list.rowIDs(), (QStringList{"m1", "m2", "typing", "bottom"}));
        // Ending the turn removes the typing row. Since the last line is a reply, no retry row
        // takes its place.
        story().setGenerating(false);
        QCOMPARE(list.rowIDs(), (QStringList{"m1", "m2", "bottom"}));
        QCOMPARE(list.messageAt(1)->content(), QStringLiteral("Hello"));
        QCOMPARE(resets.count(), 0);
    }

    // The hidden m2 had no row, so replacing it with m3 is a plain insertion for the view: m1
    // stays, m3 appears and no row is removed. Clearing and refilling the list would fail the last
    // check.
    void aReloadKeepsUnchangedRows()
    {
        useSession(cast());
        story().setMessages({line({{"id", "m1"}, {"role", "user"}, {"content", "a"}}),
                             line({{"id", "m2"}, {"role", "assistant"}, {"content", "b"}, {"hidden", true}})});
        RoleplayMessageListModel list(story());
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        QCOMPARE(list.rowIDs(), (QStringList{"m1", "bottom"})); // hidden lines have no row
        story().setMessages({line({{"id", "m1"}, {"role", "user"}, {"content", "a"}}),
                             line({{"id", "m3"}, {"role", "assistant"}, {"content", "c"}})});
        QCOMPARE(list.rowIDs(), (QStringList{"m1", "m3", "bottom"}));
        QCOMPARE(removed.count(), 0);
    }

    // Retry while the last committed line is the player's and the limit is not reached;
    // continue at the limit while idle; never both.
    void retryAndContinueNeverTogether_data()
    {
        QTest::addColumn<bool>("lastIsPlayer");
        QTest::addColumn<bool>("reachedLimit");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("player line") << true << false << false << QStringList{"retry", "bottom"};
        // The limit wins over the retry rule: the last line is the player's, but "continue" is the
        // single step offered.
        QTest::newRow("player line at the limit") << true << true << false << QStringList{"continue", "bottom"};
        // While busy the list shows the typing row, and "continue" is held back even at the limit.
        QTest::newRow("at the limit, busy") << false << true << true << QStringList{"typing", "bottom"};
        QTest::newRow("reply last") << false << false << false << QStringList{"bottom"};
    }
    void retryAndContinueNeverTogether()
    {
        QFETCH(bool, lastIsPlayer);
        QFETCH(bool, reachedLimit);
        QFETCH(bool, busy);
        QFETCH(QStringList, tail);
        // A story that has loaded once: only then does it offer a next step.
        const std::string id = m_service->fake->roleplay().addStory({{"kind", "roleplay"}, {"roleplayConfig", cast()}});
        // The service assigns this story's id, so the "s1" story from init cannot be used here,
        // and m_story is pointed at the new one.
        m_story = m_world->store.story(QString::fromStdString(id));
        await(story().load());
        QVERIFY(story().hasLoaded());
        // Set after loading, so that this one line is what the story ends with, whatever the
        // service returned.
        story().setMessages({line({{"id", "m1"}, {"role", lastIsPlayer ? "user" : "assistant"}, {"content", "x"}})});
        story().setReachedLimit(reachedLimit);
        story().setGenerating(busy);
        // Built after the state is in place, so this covers the first filling of the rows, while
        // the streaming test covers later edits.
        RoleplayMessageListModel list(story());
        // mid(1) drops the row of m1, which leaves the rows listed in the tail column.
        QCOMPARE(list.rowIDs().mid(1), tail);
    }

    void typingRowShowsUntilTheFirstText()
    {
        // The config in extra replaces the plain cast and adds storyMode, which is what makes the
        // narrator the awaited speaker while nobody is pending.
        useSession(cast(), {{"roleplayConfig", [] { json c = cast(); c["storyMode"] = true; return c; }()}});
        RoleplayMessageListModel list(story());
        story().setGenerating(true);
        QVERIFY(list.showsTyping()); // empty pending qualifies
        QCOMPARE(list.typingName(), QStringLiteral("旁白"));
        // A pending line without text keeps the typing row, which now takes its avatar from the
        // line's participant, Ann.
        story().setPending({line({{"id", "local-1"}, {"role", "assistant"}, {"content", ""}, {"participantId", "p_ann"}})});
        QVERIFY(list.showsTyping());
        QCOMPARE(list.typingAvatar(), QStringLiteral("/a.png"));
        // A single character under the same id is enough to end the typing row.
        story().setPending({line({{"id", "local-1"}, {"role", "assistant"}, {"content", "x"}, {"participantId", "p_ann"}})});
        QVERIFY(!list.showsTyping());
        QVERIFY(!list.rowIDs().contains("typing"));
    }

    void participantForFallsBackToTheName_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("participantID");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The role decides first: participantId says p_ann, yet a player line resolves to the
        // participant marked isUser.
        QTest::newRow("player line") << "user" << "p_ann" << "" << "user";
        // Id and name disagree here, and the id wins: p_bo is returned although the name says Ann.
        QTest::newRow("by id") << "assistant" << "p_bo" << "Ann" << "p_bo";
        // No participant has the id p_gone, so the name Ann is tried next and gives p_ann.
        QTest::newRow("by name") << "assistant" << "p_gone" << "Ann" << "p_ann";
        QTest::newRow("none") << "assistant" << "p_gone" << "Cy" << "";
    }
    void participantForFallsBackToTheName()
    {
        QFETCH(QString, role);
        QFETCH(QString, participantID);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const RoleplayMessage message = line({{"id", "m"}, {"role", role.toStdString()},
                                              {"participantId", participantID.toStdString()},
                                              {"characterName", name.toStdString()}});
        const std::optional<RoleplayParticipant> found = RoleplayMessageListModel::participantFor(message, cast());
        // No match comes back as an empty optional and is turned into an empty string to fit the
        // column.
        QCOMPARE(found ? found->id() : QString(), expected);
    }

    // The player's lines and local lines cannot be regenerated. A stored reply can, but in story
    // mode it also needs a turn id, as the last two rows show.
    void canRegenerateRules_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("turnID");
        QTest::addColumn<bool>("storyMode");
        QTest::addColumn<bool>("expected");
        QTest::newRow("player line") << "user" << "m1" << "" << false << false;
        QTest::newRow("local line") << "assistant" << "local-1" << "" << false << false;
        QTest::newRow("reply") << "assistant" << "m1" << "" << false << true;
        QTest::newRow("story mode without turn") << "assistant" << "m1" << "" << true << false;
        QTest::newRow("story mode with turn") << "assistant" << "m1" << "t1" << true << true;
    }
    void canRegenerateRules()
    {
        QFETCH(QString, role);
        QFETCH(QString, id);
        QFETCH(QString, turnID);
        QFETCH(bool, storyMode);
        QFETCH(bool, expected);
        const RoleplayMessage message = line({{"id", id.toStdString()}, {"role", role.toStdString()},
                                              {"turnId", turnID.toStdString()}});
        QCOMPARE(RoleplayMessageListModel::canRegenerate(message, storyMode), expected);
    }

    void nearTheEndMeansUnder160Points_data()
    {
        QTest::addColumn<double>("remaining");
        QTest::addColumn<bool>("near");
        QTest::newRow("200 below") << 200.0 << false;
        // The limit itself is excluded: 160.0 is not near, 159.5 is.
        QTest::newRow("exactly 160") << 160.0 << false;
        QTest::newRow("159.5") << 159.5 << true;
        QTest::newRow("100 below") << 100.0 << true;
        // Scrolled past the end, the remaining distance is negative and still counts as near.
        QTest::newRow("overscroll") << -20.0 << true;
    }
    void nearTheEndMeansUnder160Points()
    {
        QFETCH(double, remaining);
        QFETCH(bool, near);
        const double viewport = 500, contentY = 1000;
        // The content height is built back from the distance. With 200 remaining it is 1000 + 500
        // + 200 = 1700, and taking the offset and the viewport away again leaves 200, which is not
        // under 160.
        QCOMPARE(RoleplayScrollFollow::isNearBottom(contentY + viewport + remaining, contentY, viewport), near);
    }

    // A new message is followed if either argument is true, whereas streamed text has just the one
    // condition.
    void scrollDecisions()
    {
        QVERIFY(RoleplayScrollFollow::followsStreamedText(true));
        QVERIFY(!RoleplayScrollFollow::followsStreamedText(false));
        QVERIFY(RoleplayScrollFollow::followsNewMessage(false, true)); // a new player line always
        QVERIFY(!RoleplayScrollFollow::followsNewMessage(false, false));
        QVERIFY(RoleplayScrollFollow::followsNewMessage(true, false));
    }

    void listTellsWhenTheLastLineGrowsOrLinesArrive()
    {
        useSession(cast());
        RoleplayMessageListModel list(story());
        QSignalSpy grew(&list, &RoleplayMessageListModel::lastContentChanged);
        QSignalSpy counted(&list, &RoleplayMessageListModel::visibleCountChanged);
        story().setGenerating(true);
        story().applyStreamEvent(ev(ParticipantStart{"p_bo", "Bo"}), true);
        // The new speaker's line counts once, when it starts and before it has any text.
        QCOMPARE(counted.count(), 1);
        story().applyStreamEvent(ev(Delta{std::optional<QString>("p_bo"), "a"}), true);
        story().applyStreamEvent(ev(Delta{std::optional<QString>("p_bo"), "b"}), true);
        // Two deltas give two growth signals while the count stays at 1, so a listener can tell
        // longer text from a new line.
        QCOMPARE(grew.count(), 2);
        QCOMPARE(counted.count(), 1);
    }
};

// As the class with Q_OBJECT is defined in this .cpp, the .moc include has to follow it.
HALVERN_TEST(RoleplayMessageListTest)
#include "RoleplayMessageListTest.moc"
