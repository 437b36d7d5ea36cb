/*
 * Tests how the costs of replies are asked for in batches and stored on the message records, and
 * how single cost answers are read. Each row builds a world with a signed-in user, an in-memory
 * container and a lookup that runs on the world's clock, so ages and pauses are set by hand. The
 * reply helper registers request ids with the fake and ties them to a new record; fill runs the
 * lookup, and lookupSizes shows which requests it made. The fake prices ids on command, which lets
 * a test keep a reply unsettled for as long as it needs.
 */
#include "SessionTestSupport.h"
#include "TestRegistry.h"

#include "roleplay/UsageCostAPI.h"
#include "model/records/MessageRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <limits>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;

// QTest::addColumn needs a metatype for its column type, and the cost and since columns hold
// optionals.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QDateTime>)

// Reply costs against the fake: batching by reply, chunks of 200 ids, the 3 s rule for a new
// call, the 120 s finality, and the cost readers' bad answers.
class ReplyCostTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // The lookup is built on this world's session and clock, so the world must outlive it.
    std::unique_ptr<test::SessionWorld> m_world;
    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<UsageCostAPI::CostLookup> m_lookup;
    test::StoredSession m_user;
    // Not reset between rows: the fake outlives them, so ids have to stay unique for the whole
    // run.
    int m_serial = 0;
    ServiceFake &fake() { return *m_service->fake; }
    test::SessionWorld &world() { return *m_world; }

    // A reply `ageSeconds` old with `count` fresh ids, each priced at `price` unless unpriced.
    QPointer<MessageRecord> reply(int count, int ageSeconds = 1, int price = 10, bool priced = true)
    {
        // Ids are registered for the stored user, so m_user must be set before this is called. A
        // count of 0 gives a reply without ids.
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            const std::string id = "req-" + std::to_string(++m_serial);
            fake().usage().registerRequest(id, m_user.userID, price);
            if (priced)
                fake().usage().priceNow(id);
            ids << QString::fromStdString(id);
        }
        // The age is counted back from the world's clock, the one the lookup uses, and not from
        // real time. The result is held as a QPointer, which becomes null if the record is
        // destroyed.
        auto *message = m_container->mainContext()->insert(std::make_unique<MessageRecord>(
            QUuid::createUuid(), MessageRole::assistant, QStringLiteral("answer"),
            world().time.now().addSecs(-ageSeconds), false, nullptr));
        message->addChargeRequestIDs(ids);
        return message;
    }
    QList<size_t> lookupSizes()
    {
        // One entry for each request in the order made, so a comparison checks the number of
        // requests as well as their sizes.
        QList<size_t> sizes;
        for (const auto &ids : fake().usage().lookups())
            sizes << ids.size();
        return sizes;
    }
    void fill(QList<QPointer<MessageRecord>> messages, int retries = 0)
    {
        // With the default of 0 retries the call makes a single pass and does not pause.
        await(m_lookup->fillMessageCosts(std::move(messages), retries));
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world = std::make_unique<test::SessionWorld>(fake());
        // Ids stay without a price until a test calls priceNow, so nothing settles by itself.
        fake().usage().setPricing(UsageModule::Pricing::onCommand);
        // The session is stored before the launch, so that the world starts up with this user.
        m_user = world().storeSession();
        world().launch();
        m_container = ModelContainer::inMemory(storeSchema());
        m_lookup = std::make_unique<UsageCostAPI::CostLookup>(*world().session, world().time, world().time);
    }
    void cleanup()
    {
        // Taken down in the reverse order of init: the lookup goes first because it was given the
        // world's session and clock.
        m_lookup.reset();
        m_container.reset();
        m_world.reset();
    }

    void batchesKeepRepliesWhole()
    {
        const auto a = reply(150), b = reply(60), c = reply(40);
        fill({a, b, c});
        // 150 + 60 would pass the limit of 200, so the first batch closes at 150 and the other two
        // share one of 60 + 40 = 100. No reply is split to fill a batch up.
        QCOMPARE(lookupSizes(), QList<size_t>({150, 100}));
        // 150 ids at 10 each make 1500.
        QCOMPARE(a->chargedQuota(), std::optional<qint64>(1500));
        QCOMPARE(b->chargedQuota(), std::optional<qint64>(600));
        QCOMPARE(c->chargedQuota(), std::optional<qint64>(400));
    }

    void aLongReplyIsAskedInChunks_data()
    {
        QTest::addColumn<bool>("secondFails");
        QTest::newRow("both answer") << false;
        QTest::newRow("second chunk fails") << true;
    }
    void aLongReplyIsAskedInChunks()
    {
        QFETCH(bool, secondFails);
        // More than one request can hold: 250 ids go out as 200 and 50. The next reply's 5 ids
        // would fit beside the 50 but still get a request of their own.
        const auto longReply = reply(250);
        const auto next = reply(5);
        // The second lookup is the long reply's chunk of 50.
        if (secondFails)
            fake().usage().failLookup(2);
        fill({longReply, next});
        QCOMPARE(lookupSizes(), QList<size_t>({200, 50, 5}));
        // The first 200 ids were answered, but their 2000 is not stored: a partial sum would look
        // like the final cost.
        QCOMPARE(longReply->chargedQuota(), secondFails ? std::nullopt : std::optional<qint64>(2500));
        QCOMPARE(next->chargedQuota(), std::optional<qint64>(50)); // a failed batch stops only itself
    }

    // Unpriced ids keep a young reply open; past 120 s what is known becomes final.
    void finality()
    {
        const auto young = reply(1, 30, 10, false);
        fill({young});
        QVERIFY(!young->chargedQuota());
        // 30 s + 91 s = 121 s, just past the limit of 120 s, and also well past the 3 s between
        // calls.
        world().time.advance(std::chrono::seconds(91));
        fill({young});
        // Still no price is known, so the sum closes at 0 instead of staying open for ever.
        QCOMPARE(young->chargedQuota(), std::optional<qint64>(0));
        QCOMPARE(lookupSizes().size(), 2);
    }

    void secondCallWithinThreeSecondsSkips()
    {
        const auto message = reply(1, 30, 10, false);
        fill({message});
        // 2999 ms is skipped and 3000 ms is not, which fixes the boundary. The unpriced reply is
        // about 33 s old by then and still open, so only the 3 s rule can hold the second call
        // back.
        world().time.advance(std::chrono::milliseconds(2999));
        fill({message});
        QCOMPARE(lookupSizes().size(), 1);
        world().time.advance(std::chrono::milliseconds(1));
        fill({message});
        QCOMPARE(lookupSizes().size(), 2);
    }

    // Retries pause 2 s on the lookup's clock and end once nothing is unsettled.
    void retriesEndWhenSettled()
    {
        const auto message = reply(1, 30, 10, false);
        auto filling = m_lookup->fillMessageCosts({message}, 4);
        // A sleeper on the clock means that the first pass is over and the call is in its pause.
        // Pricing the ids earlier could settle the reply in the first pass.
        QTRY_COMPARE(world().time.pendingSleepers(), 1);
        fake().usage().priceNow();
        // The second lookup comes after only 2 s, so the 3 s rule applies between calls and not
        // between the passes of one call.
        world().time.advance(std::chrono::seconds(2));
        QTRY_COMPARE(lookupSizes().size(), 2);
        // The settled reply leaves the next pass without candidates, which ends the call.
        QTRY_COMPARE(world().time.pendingSleepers(), 1);
        world().time.advance(std::chrono::seconds(2));
        // Four retries were allowed, but the call returns after the second one, which had nothing
        // left to ask.
        await(filling);
        QCOMPARE(message->chargedQuota(), std::optional<qint64>(10));
        QCOMPARE(lookupSizes().size(), 2);
    }

    void noRequestWithoutAUsableSession_data()
    {
        QTest::addColumn<bool>("expired");
        QTest::newRow("signed out") << false;
        QTest::newRow("expired") << true;
    }
    void noRequestWithoutAUsableSession()
    {
        QFETCH(bool, expired);
        // The reply is young and priced, so it would be asked for if the session were usable.
        const auto message = reply(2);
        if (expired)
            world().store->setSessionExpired(true);
        else
            world().store->setUsername(std::nullopt);
        fill({message}, 3);
        QVERIFY(lookupSizes().isEmpty());
        // The call ends at once and does not spend its three retries waiting for a session.
        QCOMPARE(world().time.pendingSleepers(), 0);
    }

    void deletedAndEmptyRepliesAreSkipped()
    {
        const auto deleted = reply(2);
        const auto commas = reply(0);
        // Blank ids, empty or null, must not count as something to ask for.
        commas->addChargeRequestIDs({QStringLiteral(""), QString()});
        // The lookup is still handed the removed reply, as can happen when a message is deleted
        // while its cost is being fetched.
        m_container->mainContext()->remove(deleted);
        fill({deleted, commas});
        QVERIFY(lookupSizes().isEmpty());
    }

    // Costs come from the service: their sum stops at the largest amount instead of wrapping.
    void aReplysCostsAddUpWithSaturation()
    {
        const auto message = reply(2);
        // Two amounts of the largest qint64 cannot be added in 64 bits; a wrapped sum would come
        // out as -2.
        for (const QString &id : message->chargeRequestIDs())
            fake().usage().setAnsweredPrice(id.toStdString(), nlohmann::json(std::numeric_limits<qint64>::max()));
        fill({message});
        QCOMPARE(message->chargedQuota(), std::optional<qint64>(std::numeric_limits<qint64>::max()));
    }

    void costAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<std::optional<qint64>>("cost");
        QTest::newRow("number") << QByteArray("5") << std::optional<qint64>(5);
        // The fraction is cut off, not rounded: 5.9 gives 5.
        QTest::newRow("fraction") << QByteArray("5.9") << std::optional<qint64>(5);
        QTest::newRow("text") << QByteArray("\"5\"") << std::optional<qint64>();
        // A number too large for qint64 counts as no answer and is not clamped, unlike a sum of
        // valid costs.
        QTest::newRow("beyond 64 bits") << QByteArray("1e30") << std::optional<qint64>();
    }
    void costAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(std::optional<qint64>, cost);
        fake().usage().registerRequest("odd", m_user.userID, 1);
        // Asked for in the same request, to show that one bad answer does not spoil its
        // neighbours.
        fake().usage().registerRequest("plain", m_user.userID, 7);
        fake().usage().priceNow();
        // Replaces only the answer for "odd"; "plain" keeps its price of 7.
        fake().usage().setAnsweredPrice("odd", nlohmann::json::parse(answer.toStdString()));
        const auto costs = await(UsageCostAPI::requestCosts({QStringLiteral("odd"), QStringLiteral("plain")},
                                                            QString::fromStdString(m_user.token)));
        QCOMPARE(costs.value(QStringLiteral("plain")), qint64(7));
        // An unreadable cost is left out of the result, so the caller can tell it from a cost of
        // 0.
        QCOMPARE(costs.contains(QStringLiteral("odd")), cost.has_value());
        if (cost)
            QCOMPARE(costs.value(QStringLiteral("odd")), *cost);
    }

    void sessionCostAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<qint64>("pending");
        QTest::addColumn<std::optional<QDateTime>>("since");
        QTest::newRow("without since") << QByteArray(R"({"quota":12,"requests":3,"pending":1})") << qint64(12) << qint64(1)
                                       << std::optional<QDateTime>();
        // 86400 s are 24 × 60 × 60, one day, so the time is midnight UTC on 2 January 1970. The
        // missing pending figure is read as 0.
        QTest::newRow("a day after 1970") << QByteArray(R"({"quota":1,"since":86400})") << qint64(1) << qint64(0)
                                          << std::optional(QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
        // Text is not converted, even where it holds digits: "12" gives 0 and not 12, and the call
        // still succeeds.
        QTest::newRow("figures as text") << QByteArray(R"({"quota":"12","pending":"x","since":"now"})") << qint64(0)
                                         << qint64(0) << std::optional<QDateTime>();
    }
    void sessionCostAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(qint64, quota);
        QFETCH(qint64, pending);
        QFETCH(std::optional<QDateTime>, since);
        // The id holds a "/", which has to reach the fake intact for its figures to be found.
        fake().usage().setSessionCosts("story/1", {nlohmann::json::parse(answer.toStdString())});
        const auto cost = await(UsageCostAPI::sessionCost(QStringLiteral("story/1"), QString::fromStdString(m_user.token)));
        QCOMPARE(cost.quota, quota);
        QCOMPARE(cost.pending, pending);
        QCOMPARE(cost.since, since);
        // The last logged request is the one just made. Only the presence of the language header
        // is checked, not its value.
        const auto asked = fake().core().log().back();
        QCOMPARE(asked.request.header("X-Halvern-Lang").has_value(), true);
    }
};

HALVERN_TEST(ReplyCostTest)
#include "ReplyCostTest.moc"
