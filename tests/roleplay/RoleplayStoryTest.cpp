/*
 * Exercises one story object of the roleplay store from the outside: a test seeds the service
 * fake, asks the store for the story, awaits its load, prepare or refreshCost, then checks the
 * story's state together with the number of requests the fake counted. The fake is started once
 * for the whole run, while the store and its clock are rebuilt around each test. Cases about
 * overlapping work hold a reply behind a gate, wait until the request has reached the fake, change
 * something, and only then release the gate. Cost polling runs on a clock the test advances by
 * hand, so its waits take no real time, except in the last test.
 */
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "providers/APIError.h"
#include "roleplay/store/RoleplayStore.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

// One story's state against the service fake's world: loads and their order, stale loads
// after a turn or a preparation began, failures, the start-up preparation, cost polls on the
// test clock (and once on the real one) and the flags the chat screen reads.
class RoleplayStoryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Held in an optional so that init can build a new world and cleanup can destroy it while the
    // service fake lives on.
    std::optional<test::RoleplayStoreWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_world->store; }
    // Counts the story path alone: a request for the same story's cost is not included, which lets
    // the prepare tests check the two numbers separately.
    size_t storyFetches(const std::string &id) { return fake().core().count("GET", "workspace/api/sessions/" + id); }
    size_t costFetches(const std::string &id)
    {
        return fake().core().count("GET", "workspace/api/sessions/" + id + "/cost");
    }
    static json character(const std::string &name) { return {{"id", "p_" + name}, {"name", name}}; }
    // The cast holds the player plus the given number of characters, so storyWith(1) has two
    // participants but one character. The opening flag depends on that difference.
    static json storyWith(int characters)
    {
        // The extra pair of braces makes this an array with one object. With one pair fewer, the
        // JSON library would read three two-element arrays instead.
        json cast = json::array({{{"id", "user"}, {"isUser", true}, {"name", "Me"}}});
        for (int i = 0; i < characters; ++i)
            cast.push_back(character("c" + std::to_string(i)));
        return {{"kind", "roleplay"}, {"title", "Tale"}, {"roleplayConfig", {{"participants", cast}}}};
    }
    // Holds the next fetch of the story until the returned gate is released.
    std::string holdNextFetch(const std::string &id)
    {
        // The rule applies once, so a later fetch of the same story is answered without waiting. A
        // gate name of its own keeps one held reply from being released by another test's gate.
        const std::string gate = test::uniqueGate("story");
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/sessions/" + id).once().passThrough(
            [gate](FakeReply &reply) { reply.heldBy(gate); }));
        return gate;
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    // Qt Test runs init and cleanup around each data row too, so rows of one test do not share a
    // story object or a clock position.
    void init()
    {
        m_world.emplace(fake(), test::StoreTime::manual, 1'000'000);
    }
    void cleanup()
    {
        m_world.reset();
    }

    void loadFillsTheStoryAndReplacesItInPlace()
    {
        // This story is added first and ends up at index 1 behind the newer one. Checking index 1
        // again after the load shows that the entry was replaced where it stood, not moved to the
        // front or appended.
        const std::string id = fake().roleplay().addStory(storyWith(1));
        fake().roleplay().addMessage(id, {{"role", "assistant"}, {"content", "Hello"}});
        fake().roleplay().addStory({{"title", "Newer"}});
        await(store().refresh());
        QCOMPARE(store().sessions()[1].id(), QString::fromStdString(id));
        // The service changes only after the library was refreshed, so the store still holds the
        // old title. The story object starts with that library entry as its session and shows
        // "Tale" until its own load brings "Renamed".
        fake().roleplay().patchStory(id, {{"title", "Renamed"}});
        fake().roleplay().addMessage(id, {{"role", "user"}, {"content", "Hi"}});

        RoleplayStory *story = store().story(QString::fromStdString(id));
        QCOMPARE(story->session()->title(), QString("Tale"));
        QSignalSpy loaded(story, &RoleplayStory::hasLoadedChanged);
        await(story->load());
        QCOMPARE(story->session()->title(), QString("Renamed"));
        QCOMPARE(story->messages().size(), 2);
        QCOMPARE(story->messages()[1].content(), QString("Hi"));
        QVERIFY(story->hasLoaded() && !story->isLoading() && !story->loadTask());
        // A load writes its session back to the library as well, so the list and the open story
        // agree without another refresh.
        QCOMPARE(store().sessions()[1], *story->session());
        await(story->load());
        // The second load leaves hasLoaded at true, and the signal therefore stays at one
        // emission.
        QCOMPARE(loaded.count(), 1);
        QVERIFY(!story->errorMessage());
    }

    void loadsRunOneAfterAnother()
    {
        const std::string id = fake().roleplay().addStory(storyWith(1));
        const std::string gate = holdNextFetch(id);
        RoleplayStory *story = store().story(QString::fromStdString(id));
        auto first = story->load();
        // Waits until the first request is really in flight. Calling load a second time before
        // that would not test a load queued behind a running one.
        QTRY_COMPARE(storyFetches(id), size_t(1));
        auto second = story->load();
        QVERIFY(story->isLoading() && story->loadTask());
        QCOMPARE(storyFetches(id), size_t(1));
        fake().core().release(gate);
        await(first);
        await(second);
        // The second call is neither merged into the first nor dropped: it makes its own request
        // once the first has finished, giving two in total.
        QCOMPARE(storyFetches(id), size_t(2));
        QVERIFY(!story->loadTask() && !story->isLoading() && story->hasLoaded());
    }

    void clearingPendingOnlyWhenAsked()
    {
        const std::string id = fake().roleplay().addStory(storyWith(1));
        RoleplayStory *story = store().story(QString::fromStdString(id));
        const RoleplayMessage line(json{{"id", "local-1"}, {"role", "user"}, {"content", "Wait"}});
        story->setPending({line});
        // The argument decides whether the lines not yet committed survive the load. With false
        // the local line stays, with true the list is emptied.
        await(story->load(false));
        QCOMPARE(story->pending(), QList<RoleplayMessage>{line});
        await(story->load(true));
        QVERIFY(story->pending().isEmpty());
    }

    void aLoadSeeingTheStoryChangeDropsItsResult_data()
    {
        QTest::addColumn<bool>("preparing");
        QTest::newRow("a turn started") << false;
        QTest::newRow("a player line is prepared") << true;
    }
    // Either change while the reply is held makes the load outdated. Its result is then discarded
    // as a whole when it arrives, so older data cannot overwrite what the turn or the preparation
    // is building.
    void aLoadSeeingTheStoryChangeDropsItsResult()
    {
        QFETCH(bool, preparing);
        const std::string id = fake().roleplay().addStory(storyWith(1));
        fake().roleplay().addMessage(id, {{"role", "assistant"}, {"content", "Hello"}});
        const std::string gate = holdNextFetch(id);
        RoleplayStory *story = store().story(QString::fromStdString(id));
        auto load = story->load();
        QTRY_COMPARE(storyFetches(id), size_t(1));
        if (preparing)
            story->setPreparing(true);
        else
            story->bumpChangeSerial();
        fake().core().release(gate);
        await(load);
        // A discarded load is not a failure: it leaves no error, but it does not count as loaded
        // either, and the loading flag is still cleared.
        QVERIFY(!story->session() && story->messages().isEmpty());
        QVERIFY(!story->hasLoaded() && !story->isLoading() && !story->errorMessage());
        // The library was not refreshed in this test, so an entry here could only have come from
        // the discarded load.
        QVERIFY(store().sessions().isEmpty());
    }

    void aFailedLoadKeepsTheStateAndShowsTheError_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<json>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("refused") << 500 << json{{"error", "Story is resting"}} << "Story is resting";
        // A successful status is not enough. A reply with messages but no session is treated as an
        // invalid response, and its empty message list must not replace the one already shown.
        QTest::newRow("no session in the reply")
            << 200 << json{{"messages", json::array()}} << APIError(APIError::Case::invalidResponse).localizedDescription();
    }
    void aFailedLoadKeepsTheStateAndShowsTheError()
    {
        QFETCH(int, status);
        QFETCH(json, answer);
        QFETCH(QString, shown);
        const std::string id = fake().roleplay().addStory(storyWith(1));
        fake().roleplay().addMessage(id, {{"role", "assistant"}, {"content", "Hello"}});
        RoleplayStory *story = store().story(QString::fromStdString(id));
        await(story->load());
        // Copied by value before the failing load, so the later comparison is against the earlier
        // state and not against the story's current session.
        const RoleplaySession session = *story->session();
        // The service now has two messages while the story has one. The count staying at 1 below
        // shows that nothing from the service was taken over by the failed load.
        fake().roleplay().addMessage(id, {{"role", "user"}, {"content", "Hi"}});
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/sessions/" + id).once().answer(FakeReply::json(answer, status)));
        await(story->load());
        QCOMPARE(story->errorMessage(), shown);
        QCOMPARE(story->session(), session);
        QCOMPARE(story->messages().size(), 1);
        QVERIFY(story->hasLoaded() && !story->isLoading());
    }

    void signedOutLoadShowsTheExpiredSession()
    {
        // The store hands out a story object even for an id its library does not contain, here
        // without a refresh before it.
        RoleplayStory *story = store().story("story-9");
        m_world->session.store->setSessionExpired(true);
        await(story->load());
        QCOMPARE(story->errorMessage(), AccountError(AccountError::Kind::sessionExpired).localizedDescription());
        QVERIFY(!story->hasLoaded());
    }

    // A story's load still running when the account changes: its session never reaches the
    // next account's library, and the dropped story object goes once the load has ended.
    void aDroppedStoryKeepsItsLoadOutOfTheNextLibrary()
    {
        const std::string id = fake().roleplay().addStory(storyWith(1));
        await(store().refresh());
        const std::string gate = holdNextFetch(id);
        // A guarded pointer becomes null when the object is deleted, which lets the test watch the
        // lifetime of a story the store no longer lists.
        QPointer<RoleplayStory> story = store().story(QString::fromStdString(id));
        auto load = story->load();
        QTRY_COMPARE(storyFetches(id), size_t(1));
        m_world->session.storeSession("bob");
        m_world->session.store->setUsername(QString("bob"));
        fake().roleplay().reset();
        await(store().refresh());
        // After the account change the store has let go of the story, yet the object must still
        // exist, because its running load will return into it. Deleting it at this point would
        // leave that load with a dangling object.
        QVERIFY(store().stories().isEmpty());
        QVERIFY(story);
        fake().core().release(gate);
        await(load);
        QVERIFY(store().sessions().isEmpty());
        // Polled rather than checked once, since the deletion need not have happened at the moment
        // the load's task completes.
        QTRY_VERIFY(!story);
    }

    // A reply is needed when the last visible line is the player's. An opening is needed when a
    // story with more than one character has no visible line, as the rows with 2 and 3 characters
    // against those with 1 show.
    void theFlagsTheScreenReads_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<json>("messages");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<bool>("needsReply");
        QTest::addColumn<bool>("needsOpening");
        const json player = {{"role", "user"}, {"content", "P"}};
        const json reply = {{"role", "assistant"}, {"content", "R"}};
        const json hidden = {{"role", "assistant"}, {"content", "H"}, {"hidden", true}};
        // Only a boolean true hides a line. The string "true" does not, so this line is shown and,
        // being the last one, also decides whether a reply is needed.
        const json notReallyHidden = {{"role", "assistant"}, {"content", "N"}, {"hidden", "true"}};
        const json hiddenFalse = {{"role", "user"}, {"content", "F"}, {"hidden", false}};
        const json noRole = {{"content", "X"}};
        QTest::newRow("empty group") << 2 << json::array() << QStringList{} << false << true;
        QTest::newRow("empty single") << 1 << json::array() << QStringList{} << false << false;
        // Hidden lines do not count as a started story, so a group holding nothing else still
        // needs its opening.
        QTest::newRow("group with only hidden") << 3 << json::array({hidden}) << QStringList{} << false << true;
        QTest::newRow("group with a visible line") << 2 << json::array({hidden, reply}) << QStringList{"R"} << false
                                                   << false;
        // The hidden assistant line comes last but is skipped. The last visible line is "P" from
        // the player, so a reply is still owed.
        QTest::newRow("player before a hidden line") << 1 << json::array({reply, player, hidden})
                                                     << QStringList{"R", "P"} << true << false;
        QTest::newRow("character last") << 1 << json::array({player, reply}) << QStringList{"P", "R"} << false << false;
        QTest::newRow("hidden of another type shows") << 1 << json::array({player, notReallyHidden})
                                                      << QStringList{"P", "N"} << false << false;
        QTest::newRow("hidden false shows") << 1 << json::array({reply, hiddenFalse}) << QStringList{"R", "F"} << true
                                            << false;
        // A line without a role is visible but is not taken for the player's. It ends the list, so
        // the player line before it no longer asks for a reply.
        QTest::newRow("a line without a role") << 1 << json::array({player, noRole}) << QStringList{"P", "X"} << false
                                               << false;
    }
    void theFlagsTheScreenReads()
    {
        QFETCH(int, characters);
        QFETCH(json, messages);
        QFETCH(QStringList, visible);
        QFETCH(bool, needsReply);
        QFETCH(bool, needsOpening);
        const std::string id = fake().roleplay().addStory(storyWith(characters));
        for (const json &message : messages)
            fake().roleplay().addMessage(id, message);
        RoleplayStory *story = store().story(QString::fromStdString(id));
        // Before the first load both flags are false, even for an empty group. Otherwise the
        // screen could ask for an opening while the existing messages are still unknown.
        QVERIFY(!story->needsReply() && !story->needsOpening());
        await(story->load());
        // Pending lines follow the committed ones and never count for a reply or an opening.
        story->setPending({RoleplayMessage(json{{"id", "local-1"}, {"role", "user"}, {"content", "L"}}),
                           RoleplayMessage(json{{"id", "local-2"}, {"content", "Z"}, {"hidden", true}})});
        QStringList shown;
        for (const RoleplayMessage &message : story->visibleMessages())
            shown << message.content();
        // The pending line "L" is appended after the committed ones, and the hidden pending line
        // "Z" is filtered out by the same rule as committed lines.
        QCOMPARE(shown, visible + QStringList{"L"});
        QCOMPARE(story->needsReply(), needsReply);
        QCOMPARE(story->needsOpening(), needsOpening);
        // While a reply is being generated both flags go off, whatever the messages say, so a
        // second one is not requested on top of it.
        story->setGenerating(true);
        QVERIFY(!story->needsReply() && !story->needsOpening());
    }

    void settersNotifyOnlyOnChange()
    {
        RoleplayStory *story = store().story("s");
        QSignalSpy drafts(story, &RoleplayStory::proxyDraftChanged);
        QSignalSpy notices(story, &RoleplayStory::affectionNoticeChanged);
        QSignalSpy preparing(story, &RoleplayStory::isPreparingChanged);
        story->setProxyDraft("a");
        story->setProxyDraft("a");
        const RoleplayStory::AffectionNotice notice{.name = "Ann", .delta = 3, .value = 12};
        story->setAffectionNotice(notice);
        story->setAffectionNotice(notice);
        // Every new notice is a different one, even with the same content.
        story->setAffectionNotice(RoleplayStory::AffectionNotice{.name = "Ann", .delta = 3, .value = 12});
        story->setPreparing(true);
        story->setPreparing(true);
        QCOMPARE(drafts.count(), 1);
        // Three calls give two signals: the first notice and the separately built one. Setting the
        // same notice object again is no change.
        QCOMPARE(notices.count(), 2);
        QCOMPARE(preparing.count(), 1);
        QCOMPARE(story->changeSerial(), qint64(2));
        // Preparing alone makes the story busy, as generating was not set here.
        QVERIFY(story->isBusy());
    }

    void prepareLoadsOnceAndFetchesTheCostOnce()
    {
        const std::string id = fake().roleplay().addStory(storyWith(1));
        // One request is still pending in this answer, yet prepare is expected to fetch the cost a
        // single time and not to start polling.
        fake().usage().setSessionCosts(id, {{{"quota", 7}, {"requests", 2}, {"pending", 1}}});
        RoleplayStory *story = store().story(QString::fromStdString(id));
        await(story->prepare());
        QVERIFY(story->hasLoaded());
        QCOMPARE(story->cost()->quota, qint64(7));
        QCOMPARE(story->cost()->pending, qint64(1));
        QCOMPARE(storyFetches(id), size_t(1));
        QCOMPARE(costFetches(id), size_t(1));
        // With the story loaded and its cost known, a second prepare has nothing left to fetch.
        await(story->prepare());
        QCOMPARE(storyFetches(id), size_t(1));
        QCOMPARE(costFetches(id), size_t(1));
    }

    void prepareOfALoadedStoryWithoutACostFetchesItOnce()
    {
        const std::string id = fake().roleplay().addStory(storyWith(1));
        RoleplayStory *story = store().story(QString::fromStdString(id));
        await(story->load());
        // The load before did not bring a cost, so prepare skips the story request and makes only
        // the one for the cost.
        await(story->prepare());
        QCOMPARE(storyFetches(id), size_t(1));
        QCOMPARE(costFetches(id), size_t(1));
        QVERIFY(story->cost());
    }

    void prepareJoiningARunningLoadSkipsTheCost()
    {
        const std::string id = fake().roleplay().addStory(storyWith(1));
        const std::string gate = holdNextFetch(id);
        RoleplayStory *story = store().story(QString::fromStdString(id));
        auto load = story->load();
        QTRY_COMPARE(storyFetches(id), size_t(1));
        // Unlike a second load, which would queue its own request, prepare relies on the load
        // already running. On this path it leaves the cost unfetched, so the story ends up loaded
        // without one.
        auto prepare = story->prepare();
        fake().core().release(gate);
        await(load);
        await(prepare);
        QCOMPARE(storyFetches(id), size_t(1));
        QCOMPARE(costFetches(id), size_t(0));
        QVERIFY(!story->cost());
    }

    // The extra value limits the fetches after the first. With 3 and an answer that stays pending,
    // that makes 1 + 3 = 4 requests. An answer with nothing pending ends the poll early. The fake
    // repeats its last answer, so a single entry is enough for the endless case.
    void costPollsWhileRequestsArePending_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<json>("answers");
        QTest::addColumn<int>("fetches");
        QTest::addColumn<qint64>("lastQuota");
        const json pending = {{"quota", 5}, {"pending", 2}};
        const json settled = {{"quota", 9}, {"pending", 0}};
        QTest::newRow("pending 2 then 0") << 3 << json::array({pending, pending, settled}) << 3 << qint64(9);
        QTest::newRow("always pending") << 3 << json::array({pending}) << 4 << qint64(5);
        QTest::newRow("settled at once") << 3 << json::array({settled}) << 1 << qint64(9);
        QTest::newRow("no extra fetch") << 0 << json::array({pending}) << 1 << qint64(5);
    }
    void costPollsWhileRequestsArePending()
    {
        QFETCH(int, extra);
        QFETCH(json, answers);
        QFETCH(int, fetches);
        QFETCH(qint64, lastQuota);
        const std::string id = "story-cost";
        fake().usage().setSessionCosts(id, std::vector<json>(answers.begin(), answers.end()));
        RoleplayStory *story = store().story(QString::fromStdString(id));
        auto poll = story->refreshCost(extra);
        // One pass for each wait between two fetches: 4 expected fetches mean 3 passes, and 1
        // means none, so the poll must then finish without the clock moving.
        for (int made = 1; made < fetches; ++made) {
            // The poll must already be asleep before the clock moves. Advancing earlier would
            // spend the time before the wait began, and the poll would then never wake.
            QTRY_COMPARE(m_world->time->pendingSleepers(), 1);
            QCOMPARE(costFetches(id), size_t(made));
            // Pins the interval to two seconds: after 1999 ms the sleeper is still waiting, and
            // one more millisecond wakes it.
            m_world->time->advance(std::chrono::milliseconds(1999));
            QCOMPARE(m_world->time->pendingSleepers(), 1);
            m_world->time->advance(std::chrono::milliseconds(1));
        }
        await(poll);
        QCOMPARE(costFetches(id), size_t(fetches));
        QCOMPARE(story->cost()->quota, lastQuota);
        // No wait may follow the last fetch, not even when its answer was still pending.
        QCOMPARE(m_world->time->pendingSleepers(), 0);
    }

    void aFailedCostFetchEndsThePollQuietly()
    {
        const std::string id = "story-cost";
        fake().usage().setSessionCosts(id, {{{"quota", 5}, {"pending", 2}}});
        // Only the second cost request fails. Two of the three extra fetches would still be
        // allowed, but the poll ends there, keeps the quota of 5 from the first answer and sets no
        // error on the story.
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/sessions/" + id + "/cost").nth(2).answer(
            FakeReply::json({{"error", "busy"}}, 503)));
        RoleplayStory *story = store().story(QString::fromStdString(id));
        auto poll = story->refreshCost(3);
        QTRY_COMPARE(m_world->time->pendingSleepers(), 1);
        m_world->time->advance(std::chrono::seconds(2));
        await(poll);
        QCOMPARE(costFetches(id), size_t(2));
        QCOMPARE(story->cost()->quota, qint64(5));
        QVERIFY(!story->errorMessage());
    }

    void costPollWaitsOnTheRealClock()
    {
        // Built without the world's manual clock, so the poll really waits. It shares the
        // signed-in session and therefore talks to the same fake.
        RoleplayStore realStore(*m_world->session.session);
        const std::string id = "story-real";
        fake().usage().setSessionCosts(id, {{{"quota", 5}, {"pending", 2}}, {{"quota", 6}, {"pending", 0}}});
        QElapsedTimer timer;
        timer.start();
        await(realStore.story(QString::fromStdString(id))->refreshCost(1));
        // The bound lies 100 ms below the two-second interval, so a timer that fires slightly
        // early does not fail the test.
        QVERIFY(timer.elapsed() >= 1900);
        QCOMPARE(costFetches(id), size_t(2));
        // Asking for the same id again returns the same story object, which is why the cost
        // fetched above is found here.
        QCOMPARE(realStore.story(QString::fromStdString(id))->cost()->quota, qint64(6));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file.
// Without it the class's meta-object code would be missing at link time.
HALVERN_TEST(RoleplayStoryTest)
#include "RoleplayStoryTest.moc"
