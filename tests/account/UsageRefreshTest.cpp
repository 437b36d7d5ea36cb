/*
 * Runs one usage refresh per table row from a prepared session and checks the figures left in the
 * store, the requests that reached the fake and the log. Each row gets a fresh world, stores a
 * session, launches, plants old figures and then applies its situation before refreshing. The old
 * figures (1, 2, 3) and the service's (777, 33, 4) differ, so the store shows which of them
 * survived.
 */
#include "SessionTestSupport.h"
#include "TestRegistry.h"

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;

namespace {
// The first three situations keep the usage route from being asked at all; the other six reach it
// at least once.
enum class Case { signedOut, expired, noToken, success, serviceError, renewed, refused, retryFails, tokenNotSaved };
}
Q_DECLARE_METATYPE(Case)

// The usage refresh's table against the fake: when it asks, what it keeps, what it clears.
class UsageRefreshTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::unique_ptr<test::SessionWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    test::SessionWorld &world() { return *m_world; }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init() { m_world = std::make_unique<test::SessionWorld>(fake()); }
    // Ends the old world before the next init builds one; assigning over it would have two alive
    // at once on the same fake.
    void cleanup() { m_world.reset(); }

    void refreshUsage_data()
    {
        QTest::addColumn<Case>("situation");
        QTest::addColumn<QString>("usage");     // "old", "fresh" or "none" afterwards
        QTest::addColumn<int>("usageCalls");    // "api/user/self" requests
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<bool>("logged");       // "Usage refresh failed:"
        QTest::newRow("signed out") << Case::signedOut << "none" << 0 << 0 << false;
        QTest::newRow("session expired") << Case::expired << "none" << 0 << 0 << false;
        // Without a token nothing is asked for, yet the old figures stay, unlike in the two rows
        // above.
        QTest::newRow("no token") << Case::noToken << "old" << 0 << 0 << false;
        QTest::newRow("figures arrive") << Case::success << "fresh" << 1 << 0 << false;
        QTest::newRow("service error") << Case::serviceError << "old" << 1 << 0 << true;
        // The first request gets a 401, one token refresh follows, and the second request brings
        // the figures: two calls, one refresh.
        QTest::newRow("401, renewed") << Case::renewed << "fresh" << 2 << 1 << false;
        QTest::newRow("401, refresh refused") << Case::refused << "old" << 1 << 1 << false;
        // Once the token has been renewed, a failing retry clears the figures, whereas a refused
        // refresh keeps them. Neither is logged.
        QTest::newRow("401, retry fails") << Case::retryFails << "none" << 2 << 1 << false;
        // The refresh succeeds at the service but the new token cannot be stored, so no second
        // usage request is made.
        QTest::newRow("401, token not saved") << Case::tokenNotSaved << "old" << 1 << 1 << false;
    }
    void refreshUsage()
    {
        QFETCH(Case, situation);
        QFETCH(QString, usage);
        QFETCH(int, usageCalls);
        QFETCH(int, refreshes);
        QFETCH(bool, logged);
        const auto stored = world().storeSession();
        fake().account().updateUser(stored.userID, [](ServiceUser &user) {
            user.quota = 777;
            user.usedQuota = 33;
            user.requestCount = 4;
        });
        fake().account().setStatusKey("quota_display_type", "USD");
        world().launch();
        const AccountService::Usage old{.quota = 1, .usedQuota = 2, .requestCount = 3};
        // Set after launch, so that these are the figures in the store when the refresh begins.
        world().store->setUsage(old);
        switch (situation) {
        case Case::signedOut: world().store->setUsername(std::nullopt); break;
        case Case::expired: world().store->setSessionExpired(true); break;
        case Case::noToken: KeychainStore::remove(AccountStore::accessTokenKey); break;
        case Case::success: break;
        case Case::serviceError:
            fake().core().addRule(ServiceRule::on("GET", "api/user/self").answer(ServiceReplies::refusal(500, "down")));
            break;
        case Case::renewed: fake().account().expireToken(stored.token); break;
        case Case::refused:
            fake().account().expireToken(stored.token);
            fake().account().setRefreshOutcome(AccountModule::RefreshOutcome::refuse401);
            break;
        // Two failures are needed: one for the first request and one for the retry after the
        // renewal.
        case Case::retryFails: fake().account().failNextAuthorized(2); break;
        case Case::tokenNotSaved:
            fake().account().expireToken(stored.token);
            world().keychain.memory.addStatus = SecretStatus::interactionNotAllowed;
            break;
        }
        // Capturing starts here so that lines logged during launch do not count.
        test::LogCapture log;
        await(world().session->refreshUsage());
        world().keychain.memory.addStatus.reset();

        if (usage == QStringLiteral("none"))
            QVERIFY(!world().store->usage());
        else if (usage == QStringLiteral("old"))
            QCOMPARE(world().store->usage(), std::optional(old));
        else {
            const auto fresh = world().store->usage();
            QVERIFY(fresh);
            QCOMPARE(fresh->quota, qint64(777));
            QCOMPARE(fresh->usedQuota, qint64(33));
            QCOMPARE(fresh->requestCount, qint64(4));
        }
        QCOMPARE(int(fake().core().count("GET", "api/user/self")), usageCalls);
        QCOMPARE(int(fake().core().count("POST", "api/user/auth/refresh")), refreshes);
        QCOMPARE(log.text().contains(QStringLiteral("Usage refresh failed:")), logged);
        // A 401, even with a refused token refresh, does not mark the session as expired; the flag
        // is set only where the row set it.
        QVERIFY(!world().store->isSessionExpired() || situation == Case::expired);
        const bool asked = situation != Case::signedOut && situation != Case::expired;
        // The status is fetched once even when there is no token, so this request does not depend
        // on one.
        QCOMPARE(int(fake().core().count("GET", "api/status")), asked ? 1 : 0);
        // The status was set to USD above, so a display that is not in coins shows that its answer
        // reached the store.
        if (asked)
            QVERIFY(!world().store->quotaDisplay().isCoin);
    }
};

HALVERN_TEST(UsageRefreshTest)
#include "UsageRefreshTest.moc"
