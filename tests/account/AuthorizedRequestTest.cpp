#include "SessionTestSupport.h"
#include "TestRegistry.h"

#include "account/SignIn.h"
#include "account/Usage.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;

Q_DECLARE_METATYPE(halvern::fakes::AccountModule::RefreshOutcome)

// Authorized calls against the fake: the token check, one shared refresh for every 401 that
// meets it, refusals and what a session change during a refresh leaves behind.
class AuthorizedRequestTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::unique_ptr<test::SessionWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    test::SessionWorld &world() { return *m_world; }

    // A profile read through the wrapper; every run of the closure is counted.
    QCoro::Task<AccountService::Profile> readProfile(int *runs = nullptr)
    {
        std::function<QCoro::Task<AccountService::Profile>(QString)> request = [runs](QString token) {
            if (runs)
                ++*runs;
            return AccountService::fetchProfile(std::move(token));
        };
        return world().session->authorizedRequest(std::move(request));
    }
    size_t refreshes() { return fake().core().count("POST", "api/user/auth/refresh"); }
    // Holds the answer of the which-th profile read until release(gate).
    std::string holdSelfCall(int which)
    {
        const std::string gate = test::uniqueGate("self");
        fake().core().addRule(ServiceRule::on("GET", "api/user/self").nth(which).passThrough([gate](FakeReply &reply) {
            reply.heldBy(gate);
        }));
        return gate;
    }
    // A password sign-in of `name` adopted into an in-memory store, as the gate makes it.
    void signInAs(const std::string &name, std::shared_ptr<ModelContainer> container)
    {
        fake().addUser(name, "pw-" + name);
        world().session->setContextSource([container] { return container->mainContext(); });
        AccountService::StringBody body = AccountService::credentialsBody(QString::fromStdString(name),
                                                                          QString::fromStdString("pw-" + name));
        const auto answer = await(AccountService::authenticate(QStringLiteral("api/user/login"), std::move(body)));
        await(world().session->applySession(answer, true, false));
    }
    size_t selfCalls() { return fake().core().count("GET", "api/user/self"); }
    // Holds every refresh answer until release(gate). An opened gate stays open for good, so
    // each hold has a name of its own.
    std::string holdRefresh()
    {
        const std::string gate = test::uniqueGate("refresh");
        fake().core().addRule(
            ServiceRule::on("POST", "api/user/auth/refresh").passThrough([gate](FakeReply &reply) { reply.heldBy(gate); }));
        return gate;
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init() { m_world = std::make_unique<test::SessionWorld>(fake()); }
    void cleanup() { m_world.reset(); }

    void noUsableSessionSendsNothing_data()
    {
        QTest::addColumn<bool>("withName");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("withToken");
        QTest::newRow("signed out, token kept") << false << false << true;
        QTest::newRow("expired with name and token") << true << true << true;
        QTest::newRow("name without token") << true << false << false;
    }
    void noUsableSessionSendsNothing()
    {
        QFETCH(bool, withName);
        QFETCH(bool, expired);
        QFETCH(bool, withToken);
        world().storeSession();
        if (!withToken)
            KeychainStore::remove(AccountStore::accessTokenKey);
        world().launch();
        if (!withName)
            world().store->setUsername(std::nullopt);
        if (withName && !withToken)
            world().store->setUsername(QStringLiteral("ada"));
        world().store->setSessionExpired(expired);
        int runs = 0;
        const auto error = test::accountErrorOf([&] { await(readProfile(&runs)); });
        QVERIFY(error);
        QCOMPARE(error->kind(), AccountError::Kind::sessionExpired);
        QCOMPARE(runs, 0);
        QVERIFY(fake().core().log().empty());
    }

    // The previous run's token expired and only the saved cookie is left: one refresh, the
    // new token and cookie saved, the request repeated with the new token.
    void coldStartWithExpiredTokenAndSavedCookie()
    {
        const auto stored = world().storeSession();
        fake().account().expireToken(stored.token);
        world().launch();
        QCOMPARE(world().store->username(), std::optional(QStringLiteral("ada")));
        QVERIFY(!world().liveCookie());

        int runs = 0;
        const auto profile = await(readProfile(&runs));
        QCOMPARE(profile.username, QStringLiteral("ada"));
        QCOMPARE(runs, 2);
        QCOMPARE(refreshes(), size_t(1));
        const auto refresh = fake().core().requests("POST", "api/user/auth/refresh").front().request;
        QCOMPARE(refresh.cookie("new_api_refresh"), std::optional(stored.cookie));
        const std::string newToken = fake().account().issuedTokens().back();
        QCOMPARE(world().savedToken(), QString::fromStdString(newToken));
        QCOMPARE(fake().core().requests("GET", "api/user/self").back().request.bearer(), std::optional(newToken));
        QCOMPARE(world().savedCookie(), QString::fromStdString(fake().account().issuedCookies().back()));
        QVERIFY(world().savedCookie() != QString::fromStdString(stored.cookie));
        QVERIFY(!world().store->isSessionExpired());
    }

    // Three calls meet a 401 while one refresh is out: they share it and each repeats once.
    void concurrentUnauthorizedCallsShareOneRefresh()
    {
        const auto stored = world().storeSession();
        fake().account().expireToken(stored.token);
        world().launch();
        const std::string gate = holdRefresh();
        auto first = readProfile();
        auto second = readProfile();
        auto third = readProfile();
        QTRY_COMPARE(selfCalls(), size_t(3));
        QTRY_COMPARE(refreshes(), size_t(1));
        QTest::qWait(50); // the later 401s reach the wrapper while the refresh is held
        fake().core().release(gate);
        QCOMPARE(await(first).username, QStringLiteral("ada"));
        QCOMPARE(await(second).username, QStringLiteral("ada"));
        QCOMPARE(await(third).username, QStringLiteral("ada"));
        QCOMPARE(refreshes(), size_t(1));
        QCOMPARE(selfCalls(), size_t(6));
        QCOMPARE(fake().account().issuedTokens().size(), size_t(2));
        QCOMPARE(world().savedToken(), QString::fromStdString(fake().account().issuedTokens().back()));
    }

    // A 401 that arrives after another call already replaced the token repeats with the
    // stored token instead of refreshing again.
    void lateUnauthorizedRepeatsWithTheReplacedToken()
    {
        const auto stored = world().storeSession();
        fake().account().expireToken(stored.token);
        world().launch();
        const std::string gate = holdRefresh();
        const std::string lateGate = test::uniqueGate("late");
        fake().core().addRule(ServiceRule::on("GET", "api/user/self").nth(2).passThrough([lateGate](FakeReply &reply) {
            reply.heldBy(lateGate);
        }));
        auto early = readProfile();
        QTRY_COMPARE(refreshes(), size_t(1));
        auto late = readProfile(); // still carries the old token
        QTRY_COMPARE(selfCalls(), size_t(2));
        fake().core().release(gate);
        QCOMPARE(await(early).username, QStringLiteral("ada"));
        fake().core().release(lateGate);
        QCOMPARE(await(late).username, QStringLiteral("ada"));
        QCOMPARE(refreshes(), size_t(1));
    }

    void failedRefreshes_data()
    {
        QTest::addColumn<AccountModule::RefreshOutcome>("outcome");
        QTest::addColumn<AccountError::Kind>("kind");
        QTest::addColumn<bool>("marked");
        QTest::newRow("refused with 401") << AccountModule::RefreshOutcome::refuse401 << AccountError::Kind::sessionExpired << true;
        QTest::newRow("answer without a token") << AccountModule::RefreshOutcome::withoutToken << AccountError::Kind::sessionExpired << true;
        QTest::newRow("refused with 500") << AccountModule::RefreshOutcome::refuse500 << AccountError::Kind::message << false;
    }
    void failedRefreshes()
    {
        QFETCH(AccountModule::RefreshOutcome, outcome);
        QFETCH(AccountError::Kind, kind);
        QFETCH(bool, marked);
        const auto stored = world().storeSession();
        fake().account().expireToken(stored.token);
        fake().account().setRefreshOutcome(outcome);
        world().launch();
        QSignalSpy expiredChanges(world().store.get(), &AccountStore::isSessionExpiredChanged);
        int runs = 0;
        const auto error = test::accountErrorOf([&] { await(readProfile(&runs)); });
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        QCOMPARE(runs, 1);
        QCOMPARE(world().store->isSessionExpired(), marked);
        QCOMPARE(expiredChanges.count(), marked ? 1 : 0);
        // The token is never deleted here.
        QCOMPARE(world().savedToken(), QString::fromStdString(stored.token));
        if (marked) {
            // The next call ends at the guard without traffic.
            const size_t before = fake().core().log().size();
            QVERIFY(test::accountErrorOf([&] { await(readProfile()); }));
            QCOMPARE(fake().core().log().size(), before);
        }
    }

    void unauthorizedRepeatIsHandedBack()
    {
        world().storeSession();
        fake().account().failNextAuthorized(2);
        world().launch();
        int runs = 0;
        const auto error = test::accountErrorOf([&] { await(readProfile(&runs)); });
        QVERIFY(error);
        QCOMPARE(error->kind(), AccountError::Kind::unauthorized);
        QCOMPARE(runs, 2);
        QCOMPARE(refreshes(), size_t(1));
        QVERIFY(!world().store->isSessionExpired());
    }

    // The refreshed token cannot be saved: the keychain's error, no cookie saved, no repeat.
    void tokenThatCannotBeSaved()
    {
        const auto stored = world().storeSession();
        fake().account().expireToken(stored.token);
        world().launch();
        world().keychain.memory.addStatus = SecretStatus::interactionNotAllowed;
        int runs = 0;
        bool keychainFailed = false;
        try {
            await(readProfile(&runs));
        } catch (const KeychainError &) {
            keychainFailed = true;
        }
        world().keychain.memory.addStatus.reset();
        QVERIFY(keychainFailed);
        QCOMPARE(runs, 1);
        QCOMPARE(world().savedToken(), QString::fromStdString(stored.token));
        QCOMPARE(world().savedCookie(), QString::fromStdString(stored.cookie));
    }

    // Sign-out while the refresh is held: whether the refresh then answers or is refused,
    // nothing it brings is kept and nothing is marked.
    void signOutWhileTheRefreshIsHeld_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refresh answers") << false;
        QTest::newRow("refresh refused") << true;
    }
    void signOutWhileTheRefreshIsHeld()
    {
        QFETCH(bool, refused);
        const auto stored = world().storeSession();
        fake().account().expireToken(stored.token);
        if (refused)
            fake().account().setRefreshOutcome(AccountModule::RefreshOutcome::refuse401);
        world().launch();
        const std::string gate = holdRefresh();
        auto call = readProfile();
        QTRY_COMPARE(refreshes(), size_t(1));
        world().store->clearSession();
        fake().core().release(gate);
        const auto error = test::accountErrorOf([&] { await(call); });
        QVERIFY(error);
        QCOMPARE(error->kind(), AccountError::Kind::sessionExpired);
        QVERIFY(!world().store->isSessionExpired());
        QVERIFY(world().savedToken().isEmpty());
        QVERIFY(world().savedCookie().isEmpty());
        QVERIFY(!world().liveCookie());
    }

    // A call made for one account meets its 401 only after that account left and another signed
    // in: it ends as signed out, is never repeated with the newcomer's token, and leaves the
    // newcomer's session alone.
    void unauthorizedAfterAnotherAccountSignedIn_data()
    {
        QTest::addColumn<bool>("signOutFirst");
        QTest::newRow("sign-out, then another sign-in") << true;
        QTest::newRow("another sign-in over the expired session") << false;
    }
    void unauthorizedAfterAnotherAccountSignedIn()
    {
        QFETCH(bool, signOutFirst);
        const auto ada = world().storeSession("ada");
        fake().account().expireToken(ada.token);
        world().launch();
        const std::string gate = holdSelfCall(1);
        auto call = readProfile();
        QTRY_COMPARE(selfCalls(), size_t(1));
        if (signOutFirst)
            world().store->clearSession();
        else
            world().store->setSessionExpired(true);
        auto container = ModelContainer::inMemory(storeSchema());
        signInAs("bea", container);
        const QString beaToken = world().savedToken();
        const size_t selfCallsBefore = selfCalls();
        fake().core().release(gate);

        const auto error = test::accountErrorOf([&] { await(call); });
        QVERIFY2(error, "the call for ada was answered");
        QCOMPARE(error->kind(), AccountError::Kind::sessionExpired);
        QCOMPARE(selfCalls(), selfCallsBefore);
        QCOMPARE(refreshes(), size_t(0));
        QCOMPARE(world().store->username(), std::optional(QStringLiteral("bea")));
        QVERIFY(!world().store->isSessionExpired());
        QCOMPARE(world().savedToken(), beaToken);
    }

    // The refresh was refused, so the session is over: a 401 that was still on its way when the
    // refusal came starts no second refresh, for an authorized call as for the usage refresh.
    void lateUnauthorizedAfterARefusedRefresh_data()
    {
        QTest::addColumn<bool>("usageRefresh");
        QTest::newRow("authorized call") << false;
        QTest::newRow("usage refresh") << true;
    }
    void lateUnauthorizedAfterARefusedRefresh()
    {
        QFETCH(bool, usageRefresh);
        const auto stored = world().storeSession();
        fake().account().expireToken(stored.token);
        fake().account().setRefreshOutcome(AccountModule::RefreshOutcome::refuse401);
        world().launch();
        const std::string gate = holdSelfCall(1);
        std::optional<QCoro::Task<AccountService::Profile>> lateCall;
        std::optional<QCoro::Task<>> lateUsage;
        if (usageRefresh)
            lateUsage.emplace(world().session->refreshUsage());
        else
            lateCall.emplace(readProfile());
        QTRY_COMPARE(selfCalls(), size_t(1));

        const auto refused = test::accountErrorOf([&] { await(readProfile()); });
        QVERIFY(refused);
        QCOMPARE(refused->kind(), AccountError::Kind::sessionExpired);
        QCOMPARE(refreshes(), size_t(1));
        QVERIFY(world().store->isSessionExpired());

        fake().core().release(gate);
        if (usageRefresh) {
            await(*lateUsage);
            QVERIFY(!world().store->usage());
        } else {
            const auto error = test::accountErrorOf([&] { await(*lateCall); });
            QVERIFY(error);
            QCOMPARE(error->kind(), AccountError::Kind::sessionExpired);
        }
        QCOMPARE(refreshes(), size_t(1));
        QVERIFY(world().store->isSessionExpired());
        QCOMPARE(world().savedToken(), QString::fromStdString(stored.token));
    }

    // A new sign-in while the refresh is held: its token stays, and the live cookie is the
    // new session's saved one, not the one the stale refresh set.
    void newSignInWhileTheRefreshIsHeld()
    {
        const auto stored = world().storeSession();
        fake().account().expireToken(stored.token);
        world().launch();
        const std::string gate = holdRefresh();
        auto call = readProfile();
        QTRY_COMPARE(refreshes(), size_t(1));
        const std::string nextToken = fake().account().issueToken(stored.userID);
        const std::string nextCookie = fake().account().issueRefreshCookie(stored.userID);
        world().store->raiseSessionGeneration();
        KeychainStore::save(QString::fromStdString(nextToken), AccountStore::accessTokenKey);
        KeychainStore::save(QString::fromStdString(nextCookie), AccountStore::refreshCookieKey);
        fake().core().release(gate);
        const auto error = test::accountErrorOf([&] { await(call); });
        QVERIFY(error);
        QCOMPARE(error->kind(), AccountError::Kind::sessionExpired);
        QCOMPARE(world().savedToken(), QString::fromStdString(nextToken));
        QCOMPARE(world().savedCookie(), QString::fromStdString(nextCookie));
        QCOMPARE(world().liveCookie(), std::optional(QByteArray::fromStdString(nextCookie)));
        QVERIFY(!world().store->isSessionExpired());
    }

    // A refresh still out for an account that signed out speaks for that account alone: the
    // next account's 401 posts a refresh of its own, and whatever the old one brings back
    // neither fails the new call nor marks the new session expired.
    void aNextAccountNeverJoinsTheOldRefresh_data()
    {
        QTest::addColumn<bool>("oldRefused");
        QTest::newRow("the old refresh is granted") << false;
        QTest::newRow("the old refresh is refused") << true;
    }
    void aNextAccountNeverJoinsTheOldRefresh()
    {
        QFETCH(bool, oldRefused);
        const auto first = world().storeSession("ada");
        fake().account().expireToken(first.token);
        world().launch();
        const std::string gate = test::uniqueGate("old-refresh");
        ServiceRule hold = ServiceRule::on("POST", "api/user/auth/refresh").nth(1);
        if (oldRefused)
            hold.answer(ServiceReplies::refusal(401, "The refresh was refused").heldBy(gate));
        else
            hold.passThrough([gate](FakeReply &reply) { reply.heldBy(gate); });
        fake().core().addRule(std::move(hold));
        auto oldCall = readProfile();
        QTRY_COMPARE(refreshes(), size_t(1));

        world().store->clearSession();
        signInAs("bea", ModelContainer::inMemory(storeSchema()));
        const std::string nextToken = world().savedToken().toStdString();
        fake().account().expireToken(nextToken);
        auto nextCall = readProfile();
        const auto refusedNext = [&] {
            for (const ServiceLogEntry &entry : fake().core().requests("GET", "api/user/self"))
                if (entry.status == 401 && entry.request.bearer() == nextToken)
                    return true;
            return false;
        };
        QTRY_VERIFY(refusedNext());
        fake().core().release(gate);

        AccountService::Profile profile;
        const auto failure = test::accountErrorOf([&] { profile = await(nextCall); });
        QVERIFY2(!failure, failure ? qPrintable(failure->localizedDescription()) : "");
        QCOMPARE(profile.username, QStringLiteral("bea"));
        QCOMPARE(refreshes(), size_t(2));
        QVERIFY(!world().store->isSessionExpired());
        QCOMPARE(world().store->username(), std::optional(QStringLiteral("bea")));
        const auto old = test::accountErrorOf([&] { await(oldCall); });
        QVERIFY(old);
        QCOMPARE(old->kind(), AccountError::Kind::sessionExpired);
        QVERIFY(!world().store->isSessionExpired());
    }
};

HALVERN_TEST(AuthorizedRequestTest)
#include "AuthorizedRequestTest.moc"
