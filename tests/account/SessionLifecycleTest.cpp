/*
 * Runs the account store and session against one in-process service fake, with a memory keychain
 * and a hand-driven clock. A test seeds the keychain, the defaults and the fake's users, calls
 * launch() to build a store and session from them, then acts and checks memory, storage and the
 * fake's request log together. State that should be restored must be seeded before launch(), while
 * helpers that need the store work only after it. Two tests hold a reply at a gate so the session
 * can be cleared while a request is in flight.
 */
#include "SessionTestSupport.h"
#include "TestRegistry.h"

#include "account/Avatar.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContainer.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContext.h"

#include <QFile>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;

// The session's life outside authorized calls: what a launch restores, the launch refresh of
// the user name, clearing the session, signing out and the account picture.
class SessionLifecycleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Holds a reference to the fake inside m_service, so it is declared after it and destroyed
    // first. It exists only between init() and cleanup().
    std::unique_ptr<test::SessionWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    test::SessionWorld &world() { return *m_world; }

    // Asks the store for the path, so launch() must have run.
    QString avatarPath() { return *world().store->avatarFilePath(); }
    // A failed QVERIFY here returns from this helper only and the calling test goes on, already
    // marked as failed. The file is flushed and closed when QFile leaves scope, so a following
    // launch reads all the bytes.
    void writeAvatarFile(const QByteArray &bytes)
    {
        QFile file(avatarPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    // One fake serves all the tests; the SessionWorld built in init() resets it each time, which
    // lets tests compare absolute request counts and expect an empty log.
    void initTestCase() { m_service = test::startServiceFake(); }
    void init() { m_world = std::make_unique<test::SessionWorld>(fake()); }
    void cleanup()
    {
        // The path comes from the store, so the picture has to go before the world is reset. A
        // test that failed before launch() has no store to ask.
        if (m_world->store)
            QFile::remove(avatarPath());
        m_world.reset();
    }

    // The first three columns say what is stored before launch, the last two what the store must
    // report. Being signed in takes both token and name: a token alone gives neither state.
    void launchStates_data()
    {
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("name");
        QTest::addColumn<bool>("providerKey");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("keyConnected");
        QTest::newRow("token and name") << true << true << true << true << false;
        QTest::newRow("token without name") << true << false << false << false << false;
        QTest::newRow("no token, provider key") << false << true << true << false << true;
        QTest::newRow("nothing stored") << false << false << false << false << false;
    }
    void launchStates()
    {
        QFETCH(bool, token);
        QFETCH(bool, name);
        QFETCH(bool, providerKey);
        QFETCH(bool, signedIn);
        QFETCH(bool, keyConnected);
        if (token)
            KeychainStore::save(QStringLiteral("tok"), AccountStore::accessTokenKey);
        if (name)
            world().defaults.setString(AccountStore::usernameKey, QStringLiteral("ada"));
        // No record with this id is created, so the stored id by itself makes the store
        // key-connected at launch.
        if (providerKey)
            world().defaults.setString(AccountStore::providerIDKey(QStringLiteral("local")), QUuid::createUuid().toString());
        world().launch();
        QCOMPARE(world().store->isSignedIn(), signedIn);
        QCOMPARE(world().store->isKeyConnected(), keyConnected);
        QVERIFY(!world().store->isSessionExpired());
        // Restoring a session does not count as a session change; the epoch starts at 0 whatever
        // was stored.
        QCOMPARE(world().store->sessionEpoch(), 0);
    }

    void launchRestoresThePicture()
    {
        world().storeSession();
        world().launch();
        writeAvatarFile("png-bytes");
        // The first launch was needed only to learn the path. This one builds a new store, so the
        // bytes compared below can only have come from the file.
        world().launch();
        QCOMPARE(world().store->avatarData(), std::optional(QByteArray("png-bytes")));
    }

    void launchRefreshFillsAMissingName()
    {
        world().storeSession("bea");
        // Leaves the token without a name, the state that launchStates expects to be signed out,
        // so the name has to come from the service.
        world().defaults.remove(AccountStore::usernameKey);
        world().launch();
        QVERIFY(!world().store->username());
        await(world().session->refreshLaunchUsername());
        QCOMPARE(world().store->username(), std::optional(QStringLiteral("bea")));
        // The name must reach the defaults as well as memory, or the next launch would miss it
        // again.
        QCOMPARE(world().defaults.string(AccountStore::usernameKey), std::optional(QStringLiteral("bea")));
    }

    void launchRefreshAfterClearWritesNothing()
    {
        world().storeSession("bea");
        world().defaults.remove(AccountStore::usernameKey);
        world().launch();
        const std::string gate = test::uniqueGate("self");
        // The fake answers as usual, but the reply waits at the gate until it is released.
        fake().core().addRule(ServiceRule::on("GET", "api/user/self").passThrough([gate](FakeReply &reply) { reply.heldBy(gate); }));
        auto refresh = world().session->refreshLaunchUsername();
        // Waits until the request has reached the fake. Clearing earlier could end the refresh
        // before it asked, and the late reply would never be tested.
        QTRY_COMPARE(fake().core().count("GET", "api/user/self"), size_t(1));
        world().store->clearSession();
        // Released only after the clear, so a valid name arrives for a session that is gone and
        // must not be written to store or defaults.
        fake().core().release(gate);
        await(refresh);
        QVERIFY(!world().store->username());
        QVERIFY(!world().defaults.contains(AccountStore::usernameKey));
    }

    void clearSessionTwice()
    {
        world().storeSession();
        world().launch();
        world().store->setAvatarData(QByteArray("x"));
        world().store->setUsage(AccountService::Usage{.quota = 5});
        // Stored sessions start with an empty live cookie jar; this refresh fills it, so the check
        // after clearing has a cookie to miss.
        QVERIFY(await(world().session->sharedRefresh()).size() > 0);
        QVERIFY(world().liveCookie());
        world().store->clearSession();
        world().store->clearSession();
        // The second clear finds nothing left to remove but still counts: 0 at launch, then 1,
        // then 2.
        QCOMPARE(world().store->sessionEpoch(), 2);
        QVERIFY(!world().store->username());
        QVERIFY(!world().store->avatarData());
        QVERIFY(!world().store->usage());
        QVERIFY(!world().store->lastSilentSync());
        QVERIFY(world().savedToken().isEmpty());
        QVERIFY(world().savedCookie().isEmpty());
        QVERIFY(!world().liveCookie());
        QVERIFY(!world().defaults.contains(AccountStore::usernameKey));
        // Clearing also moves the current data space back to the local one.
        QCOMPARE(world().defaults.string(QStringLiteral("data.space.current")), std::optional(QStringLiteral("local")));
    }

    // A token delete the keychain refuses is tried once more; the log names no value.
    void clearSessionRetriesTheTokenDelete_data()
    {
        QTest::addColumn<int>("failures"); // refused delete calls
        QTest::addColumn<bool>("gone");
        // The first delete uses up the one refusal, so the retry gets through.
        QTest::newRow("refused once") << 1 << true;
        // 1000 is far more than the deletes one clear makes, so the retry is refused too and the
        // token stays.
        QTest::newRow("refused every time") << 1000 << false;
    }
    void clearSessionRetriesTheTokenDelete()
    {
        QFETCH(int, failures);
        QFETCH(bool, gone);
        const auto stored = world().storeSession();
        world().launch();
        // Set after storing and launching so that only deletes made by the clear are refused. The
        // backend counts every delete, whatever the item.
        world().keychain.failingDeletes = failures;
        test::LogCapture log;
        world().store->clearSession();
        world().keychain.failingDeletes = 0;
        // Looks into the memory backend directly, beneath the layer that refuses deletes.
        QCOMPARE(world().keychain.memory.item(AccountStore::accessTokenKey, false).has_value(), !gone);
        QVERIFY(log.text().contains(QStringLiteral("access token")));
        QVERIFY(!log.text().contains(QString::fromStdString(stored.token)));
        // The name goes even when the token could not be deleted.
        QVERIFY(!world().store->username());
    }

    void signOutPostsTheLogoutAndClears()
    {
        const auto stored = world().storeSession();
        world().launch();
        auto container = ModelContainer::inMemory(storeSchema());
        await(world().session->signOut(*container->mainContext()));
        const auto logouts = fake().core().requests("POST", "api/user/auth/logout");
        QCOMPARE(logouts.size(), size_t(1));
        // The logout carries the stored token, so it has to be read before the clear removes it.
        QCOMPARE(logouts.front().request.bearer(), std::optional(stored.token));
        QVERIFY(!world().store->username());
        QVERIFY(world().savedToken().isEmpty());
    }

    void signOutWhileGeneratingIsRefused()
    {
        world().storeSession();
        world().launch();
        // One check that reports activity is enough to refuse the sign-out.
        world().store->addActivityCheck([] { return true; });
        auto container = ModelContainer::inMemory(storeSchema());
        const auto error = test::accountErrorOf([&] { await(world().session->signOut(*container->mainContext())); });
        QVERIFY(error);
        QCOMPARE(error->kind(), AccountError::Kind::generating);
        QCOMPARE(world().store->username(), std::optional(QStringLiteral("ada")));
        // The refusal comes before any request, so neither the service nor the local session has
        // changed. Users and tokens are made directly on the fake and leave no log entry.
        QVERIFY(fake().core().log().empty());
    }

    void signOutWithoutTokenSendsNothing()
    {
        world().storeSession();
        world().launch();
        // Removed after launch, so the store still holds the name while the keychain has no token
        // to send with a logout. The local clear must happen all the same.
        KeychainStore::remove(AccountStore::accessTokenKey);
        auto container = ModelContainer::inMemory(storeSchema());
        await(world().session->signOut(*container->mainContext()));
        QVERIFY(fake().core().log().empty());
        QVERIFY(!world().store->username());
    }

    void keyOnlySignOut_data()
    {
        QTest::addColumn<QString>("storedID"); // "record" for the record's id
        QTest::newRow("record present") << QStringLiteral("record");
        // A well-formed id that matches no record, unlike the next row, which cannot be parsed at
        // all.
        QTest::newRow("record missing") << QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QTest::newRow("id no UUID") << QStringLiteral("not-a-uuid");
    }
    void keyOnlySignOut()
    {
        QFETCH(QString, storedID);
        auto container = ModelContainer::inMemory(storeSchema());
        auto context = container->mainContext();
        auto *provider = context->insert(std::make_unique<ProviderRecord>(
            QUuid::createUuid(), QStringLiteral("DazirodAv"), ProviderKind::openAI, ProviderCategory::chat,
            QStringLiteral("https://example.invalid/v1"), QList<ModelOption>{}, true, QStringLiteral("cred-builtin"),
            QDateTime::currentDateTimeUtc()));
        // The key is filed under the record's credential id, which is how sign-out can find it
        // from the record.
        KeychainStore::save(QStringLiteral("sk-key"), provider->credentialID());
        QVERIFY(context->save());
        const QString key = AccountStore::providerIDKey(QStringLiteral("local"));
        world().defaults.setString(key, storedID == QStringLiteral("record") ? Record::uuidText(provider->id()) : storedID);
        world().launch();
        QVERIFY(world().store->isKeyConnected());
        await(world().session->signOut(*context));
        QVERIFY(!world().store->isKeyConnected());
        QVERIFY(!world().defaults.contains(key));
        // Only a stored id that matches the record removes the record and its key. In the other
        // rows both stay, yet the connection is forgotten.
        const bool removed = storedID == QStringLiteral("record");
        QCOMPARE(context->fetch<ProviderRecord>().size(), removed ? 0 : 1);
        QCOMPARE(KeychainStore::read(provider->credentialID()).isEmpty(), removed);
        QVERIFY(fake().core().log().empty());
    }

    void avatarOutcomes_data()
    {
        QTest::addColumn<int>("answer"); // 0: the user's picture, else a status without one
        QTest::addColumn<int>("size");   // picture size in bytes
        QTest::addColumn<QByteArray>("expected"); // avatarData afterwards; "-" for absent
        QTest::newRow("picture") << 0 << 64 << QByteArray("new");
        QTest::newRow("no picture") << 404 << 0 << QByteArray("-");
        // Only a clear "no picture" answer removes the old one. A server error, an empty body or
        // an oversized one leaves it in place.
        QTest::newRow("server error") << 500 << 0 << QByteArray("old");
        QTest::newRow("empty picture") << 0 << 0 << QByteArray("old");
        QTest::newRow("over ten MiB") << 0 << int(AccountService::maxAvatarBytes + 1) << QByteArray("old");
        // The limit is inclusive: maxAvatarBytes replaces the old picture, one byte more does not.
        QTest::newRow("exactly ten MiB") << 0 << int(AccountService::maxAvatarBytes) << QByteArray("new");
    }
    void avatarOutcomes()
    {
        QFETCH(int, answer);
        QFETCH(int, size);
        QFETCH(QByteArray, expected);
        const auto stored = world().storeSession();
        world().launch();
        // Memory and file both start as "old", so each outcome can be checked in both places.
        writeAvatarFile("old");
        world().store->setAvatarData(QByteArray("old"));
        // Size 0 makes a picture that is present but empty, unlike the 404 row, where the user has
        // none.
        const std::string picture(size_t(size), 'p');
        if (answer == 404)
            fake().account().updateUser(stored.userID, [](ServiceUser &user) { user.avatar.reset(); });
        else if (answer != 0)
            fake().core().addRule(ServiceRule::on("GET", "workspace/api/avatar").answer(ServiceReplies::empty(answer)));
        else
            fake().account().updateUser(stored.userID, [&](ServiceUser &user) { user.avatar = picture; });
        await(AccountService::refreshAvatar(*world().store, QString::fromStdString(stored.token)));

        QFile file(avatarPath());
        if (expected == "-") {
            QVERIFY(!world().store->avatarData());
            QVERIFY(!file.exists());
        } else if (expected == "new") {
            // Size is enough to tell new from old in memory, 64 bytes or more against 3; the file
            // is compared byte by byte.
            QCOMPARE(world().store->avatarData()->size(), qsizetype(size));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray::fromStdString(picture));
        } else {
            QCOMPARE(world().store->avatarData(), std::optional(QByteArray("old")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("old"));
        }
    }

    // At most one profile sync per 600 s, timed on the store's clock; a failure keeps the time.
    void silentSyncThrottle_data()
    {
        QTest::addColumn<qint64>("laterMs"); // the second call, after the first
        QTest::addColumn<int>("syncs");
        QTest::newRow("599 s later") << qint64(599'000) << 1;
        // The interval is inclusive: 599,000 ms is still throttled, 600,000 ms is not.
        QTest::newRow("600 s later") << qint64(600'000) << 2;
        QTest::newRow("clock set back") << qint64(-5'000) << 1;
    }
    void silentSyncThrottle()
    {
        QFETCH(qint64, laterMs);
        QFETCH(int, syncs);
        world().launch();
        int runs = 0;
        world().store->setProfileSync([&runs]() -> QCoro::Task<> {
            ++runs;
            throw AccountError::message(QStringLiteral("offline"));
            // Never reached, but it makes the lambda a coroutine, so the exception travels in the
            // task and surfaces when awaited instead of being thrown by the call itself.
            co_return;
        });
        await(world().store->silentSync());
        QCOMPARE(runs, 0); // nobody signed in
        // A name in memory is enough for a sync; no token is stored in this test.
        world().store->setUsername(QStringLiteral("ada"));
        test::LogCapture log;
        // The sync throws, yet this await must return normally, with the failure only logged.
        await(world().store->silentSync());
        QCOMPARE(runs, 1);
        QVERIFY(log.text().contains(QStringLiteral("Account silent sync failed:")));
        // The manual clock stands still unless advanced, so the recorded time can be compared
        // exactly. It is set although the sync failed, which keeps failures from being retried at
        // once.
        QCOMPARE(world().store->lastSilentSync(), std::optional(world().time.now()));
        // For -5,000 the clock is not turned back; the stored time is put 5 s ahead instead, which
        // gives the same negative gap.
        if (laterMs >= 0) {
            world().time.advance(std::chrono::milliseconds(laterMs));
        } else {
            // A stored time later than now: no sync until 600 s after it.
            world().store->setLastSilentSync(world().time.now().addMSecs(-laterMs));
        }
        await(world().store->silentSync());
        QCOMPARE(runs, syncs);
        world().store->setSessionExpired(true);
        // 700 s is enough in each row: the last sync time then lies 1,299 s, 700 s or 695 s back,
        // so exactly one more run follows.
        world().time.advance(std::chrono::seconds(700));
        await(world().store->silentSync());
        QCOMPARE(runs, syncs + 1); // an expired session still syncs
    }

    void avatarAfterClearIsDropped()
    {
        const auto stored = world().storeSession();
        // Gives the user a real picture, so its absence at the end shows that the reply was
        // dropped.
        fake().account().updateUser(stored.userID, [](ServiceUser &user) { user.avatar = "pic"; });
        world().launch();
        const std::string gate = test::uniqueGate("avatar");
        fake().core().addRule(
            ServiceRule::on("GET", "workspace/api/avatar").passThrough([gate](FakeReply &reply) { reply.heldBy(gate); }));
        auto refresh = AccountService::refreshAvatar(*world().store, QString::fromStdString(stored.token));
        QTRY_COMPARE(fake().core().count("GET", "workspace/api/avatar"), size_t(1));
        // The request is already at the fake and its reply held, so the picture arrives after the
        // session it belongs to has ended.
        world().store->clearSession();
        fake().core().release(gate);
        await(refresh);
        QVERIFY(!world().store->avatarData());
    }
};

// The class uses Q_OBJECT inside a .cpp, so its .moc is included after it; without that the
// meta-object listing the test slots would be undefined.
HALVERN_TEST(SessionLifecycleTest)
#include "SessionLifecycleTest.moc"
