/*
 * Runs a RoleplayStore against a fake service and checks both what the store holds and which
 * requests reached the service. One fake is started for the class and init() builds a new world on
 * it for each test; the tests count requests from zero, so they rely on a log that starts empty.
 * Tests of overlapping work follow one order: add a rule that holds a reply at a named gate, start
 * the refresh, wait until the request is logged, act, release the gate, then await the refresh.
 */
#include "RoleplayTestSupport.h"
#include "SealedMemory.h"
#include "TestRegistry.h"

#include "providers/APIError.h"
#include "roleplay/store/RoleplayStore.h"

#include <QPointer>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

// The library store against the service fake's world: refreshes and their single flight, the
// reset on an account change, failed fetches, character saves and deletes, story upserts and
// the one story object per id.
class RoleplayStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Optional so that each test can build and drop it, while the fake it is built on lives on in
    // m_service.
    std::optional<test::RoleplayStoreWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_world->store; }
    // Counts the role list requests alone. It stands for the number of fetches because a refresh
    // that goes to the service asks for roles once.
    size_t fetches() { return fake().core().count("GET", "workspace/api/roles"); }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world.emplace(fake(), test::StoreTime::real);
    }
    void cleanup()
    {
        m_world.reset();
    }

    void refreshLoadsOnceUnlessForced()
    {
        fake().roleplay().addRole({{"name", "Ann"}});
        fake().roleplay().addStory({{"title", "Tale"}});
        await(store().refresh());
        QCOMPARE(store().roles().size(), 1);
        QCOMPARE(store().sessions().size(), 1);
        QVERIFY(store().hasLoadedRoles() && store().hasLoadedSessions() && !store().isLoading());
        QCOMPARE(store().accountKey(), QString("ada"));
        // Both lists are loaded, so an unforced refresh sends nothing and the count stays at 1.
        await(store().refresh());
        QCOMPARE(fetches(), size_t(1));
        // Bo exists on the service alone until a real fetch brings him in, so two roles afterwards
        // show that the forced refresh replaced the list.
        fake().roleplay().addRole({{"name", "Bo"}});
        await(store().refresh(true));
        QCOMPARE(fetches(), size_t(2));
        QCOMPARE(store().roles().size(), 2);
        QVERIFY(!store().refreshTask());
    }

    void forcedRefreshAfterARunningOneFetchesAgain()
    {
        const std::string gate = test::uniqueGate("roles");
        // The rule serves one request: the first fetch is held, with the fake's normal answer, and
        // the second goes through at once. Without once() the forced fetch would also meet the
        // gate rule.
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles").once().passThrough([gate](FakeReply &reply) {
            reply.heldBy(gate);
        }));
        auto first = store().refresh();
        // The first request must be out before the next calls, so that they meet a running
        // refresh.
        QTRY_COMPARE(fetches(), size_t(1));
        // The unforced call is content with the running fetch. The forced one can't be, since that
        // fetch may predate the change it was called for, so it adds its own: 1 + 0 + 1 = 2
        // fetches.
        auto unforced = store().refresh();
        auto forced = store().refresh(true);
        QVERIFY(store().isLoading());
        fake().core().release(gate);
        await(first);
        await(unforced);
        await(forced);
        QCOMPARE(fetches(), size_t(2));
        QCOMPARE(fake().core().count("GET", "workspace/api/sessions"), size_t(2));
        QVERIFY(!store().refreshTask());
        QVERIFY(!store().isLoading());
    }

    // A store may go while a refresh it started still runs: while the fetch is out, or after
    // the fetch ended and before the refresh that waited for it resumes. Nothing of the store
    // is touched afterwards (its memory is sealed: a touch crashes), and the refresh ends.
    void aStoreGoneMidRefreshIsLeftAlone_data()
    {
        QTest::addColumn<bool>("whileFetching");
        QTest::newRow("while the fetch is out") << true;
        QTest::newRow("before the waiting refresh resumes") << false;
    }
    void aStoreGoneMidRefreshIsLeftAlone()
    {
        QFETCH(bool, whileFetching);
        const std::string gate = test::uniqueGate("roles");
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles").once().passThrough([gate](FakeReply &reply) {
            reply.heldBy(gate);
        }));
        // A second store on the world's session, in memory of its own that can be sealed; the
        // world's store takes no part here.
        test::SealedMemory<RoleplayStore> gone(*m_world->session.session);
        // The task is held outside the store, so it can still be awaited once the store is gone.
        QCoro::Task<> refreshing = gone->refresh();
        QTRY_COMPARE(fetches(), size_t(1));
        // Ties the connection and the posted call to this scope, as both capture locals by
        // reference.
        QObject context;
        if (whileFetching) {
            gone.destroyAndSeal();
        } else {
            // Posted as the load ends, so it runs before the waiting refresh is resumed.
            connect(gone.get(), &RoleplayStore::isLoadingChanged, &context, [&] {
                // Destroying the store right here would pull it away under its own signal, so the
                // call is queued to run after the emission has returned.
                if (!gone->isLoading())
                    QMetaObject::invokeMethod(&context, [&] { gone.destroyAndSeal(); }, Qt::QueuedConnection);
            });
        }
        fake().core().release(gate);
        await(refreshing);
        // Shows that the store really was destroyed: in the second row that depends on the signal,
        // and the test would prove nothing if it never came.
        QVERIFY(gone.isSealed());
    }

    void signedOutRefreshEmptiesAndSendsNothing()
    {
        fake().roleplay().addRole({{"name", "Ann"}});
        await(store().refresh());
        // No list knows this id, yet story() returns an object for it. That gives the signed-out
        // refresh a story to drop.
        RoleplayStory *story = store().story("story-x");
        QPointer<RoleplayStory> watched(story);
        // Leaves only the signed-out refresh to be seen in the log, which must stay empty.
        fake().core().clearLog();
        m_world->session.store->setSessionExpired(true);
        test::LogCapture log;
        await(store().refresh(true));
        QVERIFY(log.text().contains("Roleplay refresh skipped: not signed in"));
        QVERIFY(fake().core().log().empty());
        QVERIFY(store().roles().isEmpty() && store().stories().isEmpty());
        QVERIFY(!store().hasLoadedRoles() && !store().accountKey());
        // The story object may go a little later than the refresh ends, so the check waits for it.
        QTRY_VERIFY(!watched);
        // Other calls fail with the expired session.
        const auto failure = test::failureOf([&] { await(store().saveRole(RoleCard(json{{"name", "X"}}))); });
        QCOMPARE(test::errorAs<AccountError>(failure).value().kind(), AccountError::Kind::sessionExpired);
    }

    // The first user's fetch stalls past a switch to another user: its lists never reach the
    // second user's library.
    void accountSwitchKeepsTheStalledFetchOut()
    {
        const std::string gate = test::uniqueGate("roles");
        // A fixed answer, not a pass-through: the late reply must still carry Ada's role after the
        // fake's world has gained Bob's.
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles").once().answer(
            FakeReply::json({{"roles", json::array({{{"id", "ada-role"}, {"name", "Ada's"}}})}}).heldBy(gate)));
        auto first = store().refresh();
        QTRY_COMPARE(fetches(), size_t(1));
        RoleplayStory *turnStory = store().story("story-1");
        const TaskHandle turn = test::runningTurn();
        // Gives the first user's library a running turn, to see that the switch cancels it.
        turnStory->setTask(turn);

        m_world->session.storeSession("bob");
        m_world->session.store->setUsername(QString("bob"));
        fake().roleplay().addRole({{"id", "bob-role"}, {"name", "Bob's"}});
        // Unforced, and the first user's fetch is still out, yet this one neither joins it nor
        // waits for it: the gate is still closed and Bob's role arrives.
        await(store().refresh());
        QVERIFY(turn.isCancelled());
        QCOMPARE(store().accountKey(), QString("bob"));
        QCOMPARE(store().roles().size(), 1);
        QCOMPARE(store().roles()[0].id(), QString("bob-role"));

        // Ada's reply now lands on a library that is already loaded for Bob. It must end without
        // changing the list, the error or the loading state.
        fake().core().release(gate);
        await(first);
        QCOMPARE(store().roles().size(), 1);
        QCOMPARE(store().roles()[0].id(), QString("bob-role"));
        QVERIFY(!store().loadError());
        QVERIFY(!store().isLoading());
    }

    void refusedStoriesChangeNeitherList()
    {
        fake().roleplay().addRole({{"name", "Ann"}});
        await(store().refresh());
        fake().roleplay().addRole({{"name", "Bo"}});
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/sessions").once().answer(
            FakeReply::json({{"error", "Stories are resting"}}, 500)));
        // The role request succeeds with two roles while the stories fail. The store keeps one
        // role, so a fetch is applied as a whole or not at all.
        await(store().refresh(true));
        QCOMPARE(store().roles().size(), 1);
        QCOMPARE(store().loadError(), QString("Stories are resting"));
        QVERIFY(store().hasLoadedRoles() && !store().isLoading());
        await(store().refresh(true));
        QCOMPARE(store().roles().size(), 2);
        QVERIFY(!store().loadError());
    }

    void savingKeepsWhatTheReplyLeavesOut()
    {
        const std::string id = fake().roleplay().addRole(
            {{"name", "Ann"}, {"temporary", true}, {"references", json::array({{{"id", "ref-1"}}})}});
        fake().roleplay().addRole({{"name", "Bo"}});
        await(store().refresh());
        // The newest role comes first, so Ann, added before Bo, is at index 1.
        RoleCard edited = store().roles()[1];
        QCOMPARE(edited.id(), QString::fromStdString(id));
        edited.raw["name"] = "Anna";
        // The reply names only the id and the name. The saved card must still have its references
        // and the temporary mark, and must stay at index 1.
        fake().core().addRule(ServiceRule::on("POST", "workspace/api/roles").once().answer(
            FakeReply::json({{"role", {{"id", id}, {"name", "Anna"}}}})));
        const RoleCard saved = await(store().saveRole(edited));
        QCOMPARE(saved.raw["references"], json::array({{{"id", "ref-1"}}}));
        QCOMPARE(saved.raw["temporary"], json(true));
        QCOMPARE(store().roles()[1], saved);

        // A card without an id is a new one: it goes in front, and the list grows from 2 to 3.
        const RoleCard created = await(store().saveRole(RoleCard(json{{"name", "Cy"}})));
        QCOMPARE(store().roles()[0], created);
        QCOMPARE(store().roles().size(), 3);

        // A success status without a role in the body counts as an invalid response, and the list
        // stays as it was.
        fake().core().addRule(ServiceRule::on("POST", "workspace/api/roles").once().answer(FakeReply::json({{"ok", true}})));
        const QList<RoleCard> before = store().roles();
        const auto failure = test::failureOf([&] { await(store().saveRole(RoleCard(json{{"name", "Dee"}}))); });
        QCOMPARE(test::errorAs<APIError>(failure), std::optional(APIError(APIError::Case::invalidResponse)));
        QCOMPARE(store().roles(), before);

        await(store().deleteRole(created.id()));
        QCOMPARE(store().roles().size(), 2);
        QVERIFY(!fake().roleplay().role(created.id().toStdString()));
    }

    void upsertKeepsTheOrder_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("moveToTop");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("first moved stays") << "a" << true << QStringList{"a", "b", "c", "d"};
        QTest::newRow("fourth moved to front") << "d" << true << QStringList{"d", "a", "b", "c"};
        QTest::newRow("replaced in place") << "c" << false << QStringList{"a", "b", "c", "d"};
        // A new id goes in front even with moveToTop false; the flag matters only for ids already
        // held.
        QTest::newRow("new goes in front") << "e" << false << QStringList{"e", "a", "b", "c", "d"};
    }
    void upsertKeepsTheOrder()
    {
        QFETCH(QString, id);
        QFETCH(bool, moveToTop);
        QFETCH(QStringList, order);
        // Each new id goes in front, so adding d, c, b, a gives the starting order a, b, c, d.
        for (const char *held : {"d", "c", "b", "a"})
            store().upsertSession(RoleplaySession(json{{"id", held}}), false);
        const RoleplaySession changed(json{{"id", id.toStdString()}, {"title", "new"}});
        store().upsertSession(changed, moveToTop);
        QCOMPARE(test::idsOf(store().sessions()), order);
        QCOMPARE(store().session(id), changed);
    }

    void oneStoryObjectPerIdAndTheBusyCheck()
    {
        QVERIFY(!store().hasBusyStory());
        RoleplayStory *early = store().story("later");
        QVERIFY(!early->session());
        store().upsertSession(RoleplaySession(json{{"id", "later"}}), true);
        QCOMPARE(store().story("later"), early);
        // Upserting changes the list but doesn't reach a story object made earlier, so this one
        // still has no session. "known" is upserted before its object is made and so starts with
        // one.
        QCOMPARE(store().story("later")->session(), std::nullopt);
        store().upsertSession(RoleplaySession(json{{"id", "known"}, {"title", "T"}}), true);
        QCOMPARE(store().story("known")->session()->title(), QString("T"));
        QVERIFY(!store().hasBusyStory());
        early->setPreparing(true);
        QVERIFY(store().hasBusyStory());
        // Preparing is a flag, not a count: after two calls with true, a single false ends the
        // busy state.
        early->setPreparing(true);
        QCOMPARE(early->changeSerial(), qint64(2));
        early->setPreparing(false);
        QVERIFY(!store().hasBusyStory());
    }
};

// The class has Q_OBJECT inside a .cpp, so its moc output is included below, after the complete
// class.
HALVERN_TEST(RoleplayStoreTest)
#include "RoleplayStoreTest.moc"
