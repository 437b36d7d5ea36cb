/*
 * Drives the account session against the service fake and checks what adopting a sign-in leaves in
 * the account store, the keychain, the defaults and the record store. A test usually registers a
 * user, calls launch, signs in and hands the answer to applySession; a second launch plays an
 * application restart. The timing tests hold one of the fake's answers on a gate, change something
 * meanwhile, then release it and check which side won. The rest covers pasted keys and the choice
 * of key among several.
 */
#include "SessionTestSupport.h"
#include "TestRegistry.h"

#include "account/ServiceKey.h"
#include "account/Usage.h"
#include "roleplay/UsageCostAPI.h"
#include "model/account/RequestIDSink.h"
#include "model/records/MessageRecord.h"
#include "providers/RelayReply.h"
#include "account/SignIn.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/Record.h"
#include "platform/async/CancelToken.h"
#include "providers/APIError.h"

#include <QFile>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;

// Lets the enum serve as a test data column. The macro has to stand at global scope with the full
// type name.
Q_DECLARE_METATYPE(halvern::fakes::AccountModule::Rotation)

// Adopting a sign-in against the fake: the account's space, the key on the built-in provider,
// the stored session a later launch restores, and the profile sync behind the silent sync.
class SessionAdoptionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::unique_ptr<test::SessionWorld> m_world;
    std::shared_ptr<ModelContainer> m_container;
    // Keeps the value of each hook call, so a test can compare the whole sequence and notice a
    // repeated call as well as a wrong one.
    QList<std::optional<QString>> m_defaultModels;
    int m_reconciles = 0;
    ServiceFake &fake() { return *m_service->fake; }
    test::SessionWorld &world() { return *m_world; }

    // Gives the world a new session, so the context source and the hooks have to be set again each
    // time. The record container is not replaced, which lets a second call act as a restart on the
    // same data.
    void launch()
    {
        world().launch();
        world().session->setContextSource([this] { return m_container->mainContext(); });
        world().session->setChatModelHooks(
            {.setDefaultChatModelID = [this](const std::optional<QString> &id) { m_defaultModels << id; },
             .reconcileLastChatModel = [this](ProviderRecord &, ModelContext &) { ++m_reconciles; }});
    }
    // Only authenticates with the service. Nothing is adopted until the answer goes to
    // applySession, so a test can change conditions between the two steps.
    AccountService::SignInAnswer signIn(const QString &name, const QString &password)
    {
        AccountService::StringBody body = AccountService::credentialsBody(name, password);
        return await(AccountService::authenticate(QStringLiteral("api/user/login"), std::move(body)));
    }
    QList<ProviderRecord *> providers() { return m_container->mainContext()->fetch<ProviderRecord>(); }
    size_t refreshes() { return fake().core().count("POST", "api/user/auth/refresh"); }
    // The request is passed as a function of the token because the session may run it twice: once
    // with the current token and, after a refresh, again with the new one.
    QCoro::Task<AccountService::Profile> readProfile()
    {
        std::function<QCoro::Task<AccountService::Profile>(QString)> request = [](QString token) {
            return AccountService::fetchProfile(std::move(token));
        };
        return world().session->authorizedRequest(std::move(request));
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world = std::make_unique<test::SessionWorld>(fake());
        m_container = ModelContainer::inMemory(storeSchema());
        m_defaultModels.clear();
        m_reconciles = 0;
    }
    void cleanup()
    {
        // The avatar is a file on disk and would outlive the test. Only the store knows its path,
        // so it has to go before the world is reset.
        if (m_world->store)
            if (const auto path = m_world->store->avatarFilePath())
                QFile::remove(*path);
        // The session's context source reads m_container, so the world is torn down before the
        // container.
        m_world.reset();
        m_container.reset();
    }

    // A password sign-in adopted to its end, then a new store instance restoring it.
    void passwordSignInToItsEndState()
    {
        const int64_t id = fake().addUser("ada", "secret-pw");
        fake().account().updateUser(id, [](ServiceUser &user) { user.avatar = "avatar-bytes"; });
        launch();
        world().store->setDeletionCancelledNotice(false);
        const auto answer = signIn(QStringLiteral("ada"), QStringLiteral("secret-pw"));
        await(world().session->applySession(answer, true, false));

        // Each account has its own space named after its id, so id 7 would give "user-7"; without
        // an account the space is "local".
        const QString space = QStringLiteral("user-%1").arg(id);
        QCOMPARE(world().store->currentSpace(), space);
        QCOMPARE(world().store->username(), std::optional(QStringLiteral("ada")));
        QVERIFY(world().store->isSignedIn());
        // The sign-in puts a key on the provider, yet the store does not count as key-connected;
        // that state belongs to a pasted key.
        QVERIFY(!world().store->isKeyConnected());
        QCOMPARE(world().savedToken(), answer.accessToken);
        QVERIFY(!world().savedCookie().isEmpty());
        QCOMPARE(world().store->avatarData(), std::optional(QByteArray("avatar-bytes")));

        const auto records = providers();
        QCOMPARE(records.size(), 1);
        ProviderRecord *provider = records.front();
        QCOMPARE(provider->name(), QStringLiteral("DazirodAv"));
        QVERIFY(provider->isEnabled());
        QCOMPARE(provider->models().size(), 2);
        // The secret itself lies in the keychain, and the record holds only the identifier under
        // which to find it.
        QCOMPARE(KeychainStore::read(provider->credentialID()), QString::fromStdString(fake().defaultKeyOf(id)));
        // The provider's id is remembered per space in the defaults, which ties the record to this
        // account and lets a later adoption find it again.
        QCOMPARE(world().defaults.string(AccountStore::providerIDKey(space)), std::optional(Record::uuidText(provider->id())));
        QVERIFY(AccountStore::isBuiltInProvider(provider->id(), world().defaults));
        QCOMPARE(m_defaultModels, QList<std::optional<QString>>({QStringLiteral("chat-small")}));
        QCOMPARE(m_reconciles, 1);

        // The next launch restores it; a second adoption reuses the record.
        launch();
        // Nothing has signed in since this launch, so the name and the avatar must come from what
        // the first session stored.
        QCOMPARE(world().store->username(), std::optional(QStringLiteral("ada")));
        QCOMPARE(world().store->avatarData(), std::optional(QByteArray("avatar-bytes")));
        // The changed name makes the sync's effect visible: it restores the name on the existing
        // record, and the count stays at one because no second record is inserted.
        provider->setName(QStringLiteral("renamed"));
        await(world().session->syncProfile(false));
        QCOMPARE(providers().size(), 1);
        QCOMPARE(providers().front()->name(), QStringLiteral("DazirodAv"));
    }

    // A reply through the built-in provider a sign-in installed: its request id is collected
    // and the reply ends with the service's price as its cost.
    void replyThroughTheBuiltInProviderGetsItsCost()
    {
        fake().addUser("ada", "secret-pw");
        launch();
        const auto answer = signIn(QStringLiteral("ada"), QStringLiteral("secret-pw"));
        await(world().session->applySession(answer, true, false));
        ProviderRecord *provider = providers().front();
        const QString key = KeychainStore::read(provider->credentialID());

        // The sink is shared with the request context, so the id gathered during the stream can be
        // read here once the reply has ended.
        auto sink = std::make_shared<RequestIDSink>();
        QList<AIService::RelayMessage> messages{{QStringLiteral("user"), QStringLiteral("hello")}};
        const QString text = await(AIService::streamRelayReply(*provider, key, QStringLiteral("chat-small"), messages,
                                                               [](const QString &) {}, CancelToken(), RequestContext(sink)));
        QVERIFY(!text.isEmpty());
        QCOMPARE(sink->collected().size(), 1);

        auto *reply = m_container->mainContext()->insert(std::make_unique<MessageRecord>(
            QUuid::createUuid(), MessageRole::assistant, text, world().time.now(), false, nullptr));
        // The lookup is handed only the record, so the request ids must be on it first.
        reply->addChargeRequestIDs(sink->collected());
        UsageCostAPI::CostLookup lookup(*world().session, world().time, world().time);
        await(lookup.fillMessageCosts({QPointer<MessageRecord>(reply)}, 0));
        QCOMPARE(reply->chargedQuota(), std::optional<qint64>(1250));
    }

    void nothingWrittenWhenALookupFails_data()
    {
        QTest::addColumn<int>("failure"); // 0 no key, 1 empty catalogue, 2 cleared meanwhile
        QTest::newRow("no default key") << 0;
        QTest::newRow("empty catalogue") << 1;
        QTest::newRow("session cleared meanwhile") << 2;
    }
    void nothingWrittenWhenALookupFails()
    {
        QFETCH(int, failure);
        const int64_t id = fake().addUser("ada", "secret-pw");
        launch();
        const auto answer = signIn(QStringLiteral("ada"), QStringLiteral("secret-pw"));
        std::string gate;
        if (failure == 0) {
            // Clearing the default id alone would not be enough, as another key in the list could
            // then be chosen instead.
            fake().account().updateUser(id, [](ServiceUser &user) {
                user.defaultTokenId.reset();
                user.keys.clear();
            });
        } else if (failure == 1) {
            fake().models().setChatModels({{"models", nlohmann::json::array()}});
        } else {
            gate = test::uniqueGate("models");
            // The fake still works out its usual answer; the gate only delays its delivery.
            fake().core().addRule(ServiceRule::on("GET", "workspace/api/models").passThrough([gate](FakeReply &reply) {
                reply.heldBy(gate);
            }));
        }
        // The task starts running at once, before it is awaited, which is what allows the session
        // to be cleared while the lookup is under way.
        auto adoption = world().session->applySession(answer, true, false);
        if (failure == 2) {
            // Keeps the event loop running until the model request has reached the fake. Clearing
            // the session sooner would not hit the adoption in the middle of its lookup.
            QTRY_COMPARE(fake().core().count("GET", "workspace/api/models"), size_t(1));
            world().store->clearSession();
            fake().core().release(gate);
        }
        bool failed = false;
        try {
            await(adoption);
        } catch (const AccountError &error) {
            // Each handler accepts only its own case: a Cancelled in the "no default key" row
            // leaves failed at false, and the test fails.
            failed = failure == 0 && error.kind() == AccountError::Kind::noDefaultKey;
        } catch (const APIError &error) {
            failed = failure == 1 && error.which() == APIError::Case::provider;
        } catch (const Cancelled &) {
            failed = failure == 2;
        }
        QVERIFY(failed);
        // The same state is expected in all three rows, so adoption must finish its lookups before
        // it writes the name, token, space or provider.
        QVERIFY(!world().store->username());
        QVERIFY(world().savedToken().isEmpty());
        QCOMPARE(world().store->currentSpace(), QStringLiteral("local"));
        QVERIFY(providers().isEmpty());
    }

    // The account page's resync, or the silent sync, re-applies the signed-in account while a
    // call's refresh is held. That is the same session: the refresh keeps what it brought, the
    // call is repeated, and the rotated cookie is saved, so the next expiry renews again (under
    // strict rotation the cookie the session started with is dead by then).
    void resyncDuringAHeldRefresh_data()
    {
        QTest::addColumn<AccountModule::Rotation>("rotation");
        QTest::addColumn<bool>("enableProvider"); // the resync's; the silent sync passes false
        QTest::newRow("resync, strict rotation") << AccountModule::Rotation::strict << true;
        QTest::newRow("resync, grace rotation") << AccountModule::Rotation::grace << true;
        QTest::newRow("silent sync, strict rotation") << AccountModule::Rotation::strict << false;
        QTest::newRow("silent sync, grace rotation") << AccountModule::Rotation::grace << false;
    }
    void resyncDuringAHeldRefresh()
    {
        QFETCH(AccountModule::Rotation, rotation);
        QFETCH(bool, enableProvider);
        fake().addUser("ada", "secret-pw");
        fake().account().setRotation(rotation, 1);
        launch();
        await(world().session->applySession(signIn(QStringLiteral("ada"), QStringLiteral("secret-pw")), true, false));
        // Kept for comparison: at the end the saved cookie must differ from this one, or the
        // rotation was lost.
        const QString signInCookie = world().savedCookie();

        // Refuses one profile call, which sends the session to its refresh while the stored token
        // is otherwise still good.
        fake().account().failNextAuthorized(1, "api/user/self");
        const std::string gate = test::uniqueGate("refresh");
        fake().core().addRule(ServiceRule::on("POST", "api/user/auth/refresh").passThrough([gate](FakeReply &reply) {
            reply.heldBy(gate);
        }));
        auto call = readProfile();
        // Waits until the refresh is held at the fake. By then the single forced refusal has been
        // used up by this call, so the sync below cannot run into it.
        QTRY_COMPARE(refreshes(), size_t(1));
        await(world().session->syncProfile(enableProvider));
        fake().core().release(gate);

        std::optional<AccountService::Profile> profile;
        const auto error = test::accountErrorOf([&] { profile = await(call); });
        QVERIFY2(!error, qPrintable(error ? error->localizedDescription() : QString()));
        QCOMPARE(profile->username, QStringLiteral("ada"));
        QVERIFY(!world().store->isSessionExpired());
        // The sync applied the account again while the refresh was out. The newest issued token
        // must still be the saved one, not the older one the sync worked with.
        QCOMPARE(world().savedToken(), QString::fromStdString(fake().account().issuedTokens().back()));
        QCOMPARE(world().savedCookie(), QString::fromStdString(fake().account().issuedCookies().back()));
        QVERIFY(world().savedCookie() != signInCookie);
        QVERIFY(fake().account().isRefreshCookieValid(world().savedCookie().toStdString()));

        // The next expiry, after a restart: the saved cookie renews the session.
        fake().account().expireAllTokens();
        // Empties the cookies held in memory, so the renewal can succeed only with the cookie the
        // session saved.
        AccountService::ServiceCookieJar::shared().clear();
        launch();
        const auto renewal = test::accountErrorOf([&] { profile = await(readProfile()); });
        QVERIFY2(!renewal, qPrintable(renewal ? renewal->localizedDescription() : QString()));
        QCOMPARE(profile->username, QStringLiteral("ada"));
        // One refresh was the held one and the other is this renewal, so neither repeated call
        // caused an extra refresh.
        QCOMPARE(refreshes(), size_t(2));
        QVERIFY(!world().store->isSessionExpired());
    }

    // A silent sync still on its way when another account signs in over the expired session
    // (nobody signed out, so nothing else tells them apart) ends without writing: the fresh
    // sign-in's space, name and token stay.
    void syncDoesNotOverwriteAFreshSignIn()
    {
        fake().addUser("ada", "secret-pw");
        fake().addUser("bea", "pw-bea");
        launch();
        await(world().session->applySession(signIn(QStringLiteral("ada"), QStringLiteral("secret-pw")), true, false));
        // Marks the session as expired without signing out, so ada's name and space are still in
        // place when bea signs in.
        world().store->setSessionExpired(true);
        const std::string gate = test::uniqueGate("models");
        // Holds only the first model request this rule sees, which is the sync's. Bea's adoption
        // asks for the models too and has to get through.
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/models").nth(1).passThrough([gate](FakeReply &reply) {
            reply.heldBy(gate);
        }));
        // Ada's adoption has already fetched the models, so the wait compares with this starting
        // count: from 1, it waits for 2.
        const size_t modelLists = fake().core().count("GET", "workspace/api/models");
        auto sync = world().session->syncProfile(false);
        QTRY_COMPARE(fake().core().count("GET", "workspace/api/models"), modelLists + 1);
        const auto bea = signIn(QStringLiteral("bea"), QStringLiteral("pw-bea"));
        await(world().session->applySession(bea, true, false));
        const QString beaSpace = world().store->currentSpace();
        // Released only after bea's adoption is complete, so the old sync resumes into a session
        // that is no longer its own.
        fake().core().release(gate);

        bool cancelled = false;
        try {
            await(sync);
        } catch (const Cancelled &) {
            // The overtaken sync must end by cancellation. Returning normally would leave its
            // caller believing that the account had been synced.
            cancelled = true;
        }
        QVERIFY(cancelled);
        QCOMPARE(world().store->username(), std::optional(QStringLiteral("bea")));
        QCOMPARE(world().store->currentSpace(), beaSpace);
        QCOMPARE(world().savedToken(), bea.accessToken);
        QVERIFY(!world().store->isSessionExpired());
    }

    void spaceChangeRefusedWhileGenerating()
    {
        fake().addUser("ada", "secret-pw");
        launch();
        // The check reports running activity, so the move from "local" to the account's space is
        // refused. The service accepts the sign-in itself; only its adoption fails, with nothing
        // written.
        world().store->addActivityCheck([] { return true; });
        const auto answer = signIn(QStringLiteral("ada"), QStringLiteral("secret-pw"));
        const auto error = test::accountErrorOf([&] { await(world().session->applySession(answer, true, false)); });
        QVERIFY(error);
        QCOMPARE(error->kind(), AccountError::Kind::generating);
        QCOMPARE(world().store->currentSpace(), QStringLiteral("local"));
        QVERIFY(world().savedToken().isEmpty());
        QVERIFY(providers().isEmpty());
    }

    // The keychain refuses once the lookups are done: the session fields do not change.
    void keychainRefusesDuringAdoption()
    {
        fake().addUser("ada", "secret-pw");
        launch();
        const auto answer = signIn(QStringLiteral("ada"), QStringLiteral("secret-pw"));
        const std::string gate = test::uniqueGate("models");
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/models").passThrough([gate](FakeReply &reply) {
            reply.heldBy(gate);
        }));
        auto adoption = world().session->applySession(answer, true, false);
        // Waits for the held model request before the keychain starts refusing, so the failure
        // falls in the writing step and not in the sign-in or the lookups.
        QTRY_COMPARE(fake().core().count("GET", "workspace/api/models"), size_t(1));
        world().keychain.memory.addStatus = SecretStatus::interactionNotAllowed;
        fake().core().release(gate);
        bool keychainFailed = false;
        try {
            await(adoption);
        } catch (const KeychainError &) {
            keychainFailed = true;
        }
        // Lifted before the checks, because a failing QVERIFY returns from the test at once.
        world().keychain.memory.addStatus.reset();
        QVERIFY(keychainFailed);
        QVERIFY(!world().store->username());
        QVERIFY(world().savedToken().isEmpty());
        QVERIFY(!world().store->isSignedIn());
    }

    // A pasted key is trimmed and prefixed; a second install keeps the record and its
    // credential and names it again.
    void pastedKeyConnects()
    {
        const int64_t id = fake().addUser("ada", "secret-pw");
        const QString key = QString::fromStdString(fake().defaultKeyOf(id));
        launch();
        auto context = m_container->mainContext();
        // mid(3) cuts off the "sk-" prefix and white space is put around the rest, so a key
        // "sk-abc" is pasted as "abc" between blanks and must be stored as "sk-abc".
        await(world().session->connectAPIKey(QStringLiteral("  \n") + key.mid(3) + QStringLiteral(" \n"), *context));
        QVERIFY(world().store->isKeyConnected());
        QCOMPARE(providers().size(), 1);
        ProviderRecord *provider = providers().front();
        const QUuid recordID = provider->id();
        const QString credential = provider->credentialID();
        QCOMPARE(KeychainStore::read(credential), key);
        provider->setName(QStringLiteral("mine"));
        // This time the key is given whole, so both forms are accepted. The record and its
        // credential id stay the same, and only the changed name is set back.
        await(world().session->connectAPIKey(key, *context));
        QCOMPARE(providers().size(), 1);
        QCOMPARE(providers().front()->id(), recordID);
        QCOMPARE(providers().front()->credentialID(), credential);
        QCOMPARE(providers().front()->name(), QStringLiteral("DazirodAv"));
    }

    void unknownPastedKeyConnectsNothing()
    {
        // No user was added in this test, so the service knows no key that could match.
        launch();
        auto context = m_container->mainContext();
        bool failed = false;
        try {
            // Any standard exception counts as the refusal; what matters is that no connected
            // state and no provider remain afterwards.
            await(world().session->connectAPIKey(QStringLiteral("sk-unknown"), *context));
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(!world().store->isKeyConnected());
        QVERIFY(providers().isEmpty());
    }

    void serviceKeyChoice_data()
    {
        // Status 1 is what makes a key enabled in this table. The order of choice is the key
        // marked as default, then the first enabled one, then simply the first.
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("defaultIndex"); // -1 for none
        QTest::addColumn<int>("chosen");
        QTest::newRow("third is default") << QList<int>{1, 1, 1} << 2 << 2;
        // Index 0 has status 2 and no key is the default, so the choice passes over it to index 1.
        QTest::newRow("first enabled") << QList<int>{2, 1, 1} << -1 << 1;
        // With no default and no enabled key the first is still returned, so a list that is not
        // empty yields a key.
        QTest::newRow("first of all") << QList<int>{2, 2} << -1 << 0;
    }
    void serviceKeyChoice()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, defaultIndex);
        QFETCH(int, chosen);
        const int64_t id = fake().addUser("ada", "secret-pw");
        std::vector<std::string> keys;
        fake().account().updateUser(id, [&](ServiceUser &user) {
            // The key that came with the user is removed along with the default, leaving only the
            // scripted keys to choose from.
            user.defaultTokenId.reset();
            user.keys.clear();
            for (int i = 0; i < statuses.size(); ++i) {
                keys.push_back("key" + std::to_string(i));
                user.keys.push_back({.id = 100 + i, .key = keys.back(), .isDefault = i == defaultIndex, .status = statuses[i]});
            }
        });
        // The service now reveals keys without their prefix, so the "sk-" in the expected value
        // has to be added by the client: "key1" becomes "sk-key1".
        fake().account().setRevealPrefix(false);
        // The token comes straight from the fake, since resolving a key needs no session and no
        // adopted account.
        const QString token = QString::fromStdString(fake().account().issueToken(id));
        const QString key = await(AccountService::resolveServiceKey(token));
        QCOMPARE(key, QStringLiteral("sk-") + QString::fromStdString(keys[size_t(chosen)]));
    }
};

HALVERN_TEST(SessionAdoptionTest)
#include "SessionAdoptionTest.moc"
