#include "RoleplayEngineTestSupport.h"
#include "TestRegistry.h"

#include "roleplay/store/RoleplaySessionUpdate.h"
#include "roleplay/store/RoleplayStore.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace halvern;
using namespace halvern::fakes;
using json = nlohmann::json;

namespace {

// Sends a line and notes when the whole send (the turn, its reload and its recovery) is over;
// the story is not touched after that.
QCoro::Task<> sendAndNote(RoleplayStory *story, bool *finished)
{
    QCoro::Task<bool> sending = story->send("Wait", RoleplayInputMode::character, "m", false);
    co_await std::move(sending);
    *finished = true;
}

// Moves the test clock on whenever something sleeps on it, for as long as it lives.
class TimeDriver {
public:
    explicit TimeDriver(ManualTime &time)
    {
        m_timer.callOnTimeout([&time] {
            if (time.pendingSleepers() > 0)
                time.advance(std::chrono::milliseconds(500));
        });
        m_timer.start(5);
    }

private:
    QTimer m_timer;
};

} // namespace

// A story the library store lets go of while one of its turns streams (the account changed or
// the session expired) lives until every operation running on it has ended, and the rest of
// that turn ends without reaching the service again.
class RoleplayStoryLifetimeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::optional<test::RoleplayStoreWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }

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

    // Two ways the library resets mid-turn: the session expires and a screen then refreshes the
    // library, or the session expires and the turn's own "character created" event refreshes it.
    void aResetMidTurnKeepsTheStoryUntilTheTurnEnds_data()
    {
        QTest::addColumn<bool>("byTheStream");
        QTest::newRow("a screen refreshes") << false;
        QTest::newRow("the stream's new character refreshes") << true;
    }
    void aResetMidTurnKeepsTheStoryUntilTheTurnEnds()
    {
        QFETCH(bool, byTheStream);
        auto [id, opened] = test::openStory(fake(), m_world->store, test::storyConfig());
        const QPointer<RoleplayStory> story(opened);
        const std::string gate = test::uniqueGate("reset");
        RoleplayTurn turn;
        turn.commit({{"role", "user"}, {"content", "Wait"}})
            .event(RoleplayTurn::participantStart("p_ann", "Ann"))
            .event(RoleplayTurn::delta("Well", "p_ann"))
            .stallUntil(gate);
        if (byTheStream)
            turn.event(RoleplayTurn::characterCreated("role-new", "p_new", "Cara"))
                .event(RoleplayTurn::delta(" then", "p_ann"))
                .stallUntil(test::uniqueGate("after"));
        fake().story().addTurn(turn);

        bool finished = false;
        bool destroyed = false;
        bool destroyedWhileRunning = false;
        connect(story.data(), &QObject::destroyed, this, [&] {
            destroyed = true;
            destroyedWhileRunning = !finished;
        });
        QCoro::Task<> sending = sendAndNote(story.data(), &finished);
        QTRY_VERIFY(!story->pending().isEmpty() && story->pending().last().content() == "Well");

        const std::string sessionPath = "workspace/api/sessions/" + id;
        const size_t fetches = fake().core().count("GET", sessionPath);
        m_world->session.session->store().setSessionExpired(true);
        if (byTheStream) {
            fake().core().release(gate);
        } else {
            QCoro::Task<> refreshing = m_world->store.refresh();
            test::await(refreshing);
        }
        // Time goes on as it would (a recovery's waits end) until the send is over: the turn,
        // its reload and any recovery end without a freed story under them, and only then does
        // the story go.
        for (int step = 0; step < 200 && !finished; ++step) {
            m_world->time->advance(std::chrono::milliseconds(500));
            QTest::qWait(20);
        }
        QVERIFY(finished);
        QVERIFY2(!destroyedWhileRunning, "the story was deleted while its send was still running");
        QTRY_VERIFY(destroyed);
        QVERIFY(story.isNull());
        QCOMPARE(m_world->store.hasBusyStory(), false);
        // Nothing of the let-go story reaches the service after the reset.
        QCOMPARE(fake().core().count("GET", sessionPath), fetches);
        fake().core().release(gate);
    }

    // The library goes (as a test's world or a space switch takes it) while a finished turn's
    // reload is still out: once the reload answers, the turn ends without a cost poll, whose
    // account may be gone by then.
    void aStoryLetGoDuringTheTurnsReloadPollsNoCost()
    {
        auto library = std::make_unique<RoleplayStore>(*m_world->session.session, *m_world->time, *m_world->time);
        auto [id, opened] = test::openStory(fake(), *library, test::storyConfig());
        const QPointer<RoleplayStory> story(opened);
        RoleplayTurn turn;
        turn.commit({{"role", "user"}, {"content", "Wait"}})
            .event(RoleplayTurn::participantStart("p_ann", "Ann"))
            .event(RoleplayTurn::delta("Well", "p_ann"));
        fake().story().addTurn(turn);
        const std::string gate = test::uniqueGate("reload");
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/sessions/{sessionId}").once().passThrough(
            [gate](FakeReply &reply) { reply.heldBy(gate); }));

        const std::string sessionPath = "workspace/api/sessions/" + id;
        const std::string costPath = sessionPath + "/cost";
        const size_t fetches = fake().core().count("GET", sessionPath);
        const size_t costs = fake().core().count("GET", costPath);
        bool finished = false;
        QCoro::Task<> sending = sendAndNote(story.data(), &finished);
        QTRY_COMPARE(fake().core().count("GET", sessionPath), fetches + 1);

        library.reset();
        fake().core().release(gate);
        for (int step = 0; step < 200 && !finished; ++step) {
            m_world->time->advance(std::chrono::milliseconds(500));
            QTest::qWait(20);
        }
        QVERIFY(finished);
        for (int step = 0; step < 20; ++step) {
            m_world->time->advance(std::chrono::milliseconds(500));
            QTest::qWait(10);
        }
        QCOMPARE(fake().core().count("GET", costPath), costs);
        QTRY_VERIFY(story.isNull());
    }

    // A cost poll of the first account's story, waiting when that account signs out and another
    // signs in, ends there: no cost request goes out under the second account's token.
    void aCostPollEndsWithItsAccountsSession()
    {
        auto [id, story] = test::openStory(fake(), m_world->store, test::storyConfig());
        fake().usage().setSessionCosts(id, {{{"quota", 5}, {"pending", 2}}});
        const std::string costPath = "workspace/api/sessions/" + id + "/cost";
        QCoro::Task<> poll = story->refreshCost(3);
        QTRY_COMPARE(m_world->time->pendingSleepers(), 1);
        QCOMPARE(fake().core().count("GET", costPath), size_t(1));

        m_world->session.signInAnother("bea");
        const TimeDriver driver(*m_world->time);
        test::await(poll);
        QCOMPARE(fake().core().count("GET", costPath), size_t(1));
        for (const ServiceLogEntry &entry : fake().core().requests("GET", costPath))
            QCOMPARE(test::RoleplayWorld::bearerOf(entry), m_world->user.token);
    }

    // The first account's story takes no new line once that account signed out and another
    // signed in: neither one the library let go of (kept alive by a load still out) nor one the
    // library still holds because nothing refreshed it yet, which a fresh object then replaces.
    void aStoryOfAnEndedSessionTakesNoNewLine_data()
    {
        QTest::addColumn<bool>("letGo");
        QTest::newRow("let go of while a load finishes") << true;
        QTest::newRow("still held by the library") << false;
    }
    void aStoryOfAnEndedSessionTakesNoNewLine()
    {
        QFETCH(bool, letGo);
        auto [id, opened] = test::openStory(fake(), m_world->store, test::storyConfig());
        const QPointer<RoleplayStory> story(opened);
        const QString sessionID = QString::fromStdString(id);
        const std::string storyPath = "workspace/api/sessions/" + id;
        const std::string gate = test::uniqueGate("load");
        std::optional<QCoro::Task<>> loading;
        if (letGo) {
            fake().core().addRule(ServiceRule::on("GET", storyPath).once().passThrough([gate](FakeReply &reply) {
                reply.heldBy(gate);
            }));
            loading.emplace(story->load());
            QTRY_COMPARE(fake().core().count("GET", storyPath), size_t(2));
        }
        m_world->session.signInAnother("bea");
        if (letGo) {
            test::await(m_world->store.refresh());
            QVERIFY(!m_world->store.stories().contains(sessionID));
            QVERIFY(story);
        }

        const size_t requests = fake().core().log().size();
        QVERIFY(!test::await(story->send("Hello", RoleplayInputMode::character, "m", false)));
        QCOMPARE(fake().core().count("POST", "workspace/api/chat/stream"), size_t(0));
        QCOMPARE(fake().core().log().size(), requests);
        QVERIFY(story->pending().isEmpty());
        QVERIFY(!story->isBusy());

        if (letGo) {
            fake().core().release(gate);
            test::await(*loading);
        } else {
            RoleplayStory *fresh = m_world->store.story(sessionID);
            QVERIFY(fresh != story.data());
            QVERIFY(!fresh->refusesWork());
        }
        QTRY_VERIFY(story.isNull());
        fake().core().release(gate);
    }

    // A story deleted while it streams is retired: once the deletion is through nothing of it
    // reaches the service (no recovery reloads, no cost poll), and it goes when its send is over.
    // A settings save for a story already gone sends nothing: the story can no longer tell
    // whose session it was, and the account signed in now may be another.
    void aSaveForAStoryAlreadyGoneSendsNothing()
    {
        auto [id, story] = test::openStory(fake(), m_world->store, test::storyConfig());
        Q_UNUSED(story);
        m_world->session.signInAnother("bea");
        const size_t requests = fake().core().log().size();
        JSONObject fields;
        fields["title"] = "Renamed";
        QCoro::Task<RoleplaySession> saving =
            updateStorySession(m_world->store, QPointer<RoleplayStory>(), QString::fromStdString(id), fields);
        QVERIFY(test::errorAs<Cancelled>(test::failureOf([&] { test::await(saving); })));
        QCOMPARE(fake().core().log().size(), requests);
    }

    void aStoryDeletedWhileItStreamsIsRetired()
    {
        auto [id, opened] = test::openStory(fake(), m_world->store, test::storyConfig());
        const QPointer<RoleplayStory> story(opened);
        fake().usage().setSessionCosts(id, {{{"quota", 5}, {"pending", 2}}});
        const std::string stall = test::uniqueGate("stall");
        RoleplayTurn turn;
        turn.commit({{"role", "user"}, {"content", "Wait"}})
            .event(RoleplayTurn::participantStart("p_ann", "Ann"))
            .event(RoleplayTurn::delta("Well", "p_ann"))
            .stallUntil(stall);
        fake().story().addTurn(turn);
        bool finished = false;
        QCoro::Task<> sending = sendAndNote(story.data(), &finished);
        QTRY_VERIFY(!story->pending().isEmpty() && story->pending().last().content() == "Well");

        const std::string storyPath = "workspace/api/sessions/" + id;
        const size_t fetches = fake().core().count("GET", storyPath);
        const std::string gate = test::uniqueGate("delete");
        fake().core().addRule(ServiceRule::on("DELETE", storyPath).once().passThrough([gate](FakeReply &reply) {
            reply.heldBy(gate);
        }));
        QCoro::Task<> deleting = m_world->store.deleteSession(QString::fromStdString(id));
        // The stopped turn reloads the story while the deletion is out; its recovery then waits.
        QTRY_COMPARE(fake().core().count("GET", storyPath), fetches + 1);
        QTRY_COMPARE(m_world->time->pendingSleepers(), 1);
        fake().core().release(gate);
        test::await(deleting);

        const TimeDriver driver(*m_world->time);
        test::await(sending);
        QVERIFY(finished);
        QTRY_VERIFY(story.isNull());
        QCOMPARE(fake().core().count("GET", storyPath), fetches + 1);
        QCOMPARE(fake().core().count("GET", storyPath + "/cost"), size_t(0));
        fake().core().release(stall);
    }
};

HALVERN_TEST(RoleplayStoryLifetimeTest)

#include "RoleplayStoryLifetimeTest.moc"
