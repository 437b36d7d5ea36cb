/*
 * Checks when a window's root shows the welcome gate, and what the launch passes, a dismissal and
 * later account changes do to it. Each root test builds a RootFixture, sets account, defaults and
 * providers, makes a RootViewModel on them and awaits its launch passes before it looks at the
 * gate. Defaults and keychain are shared by the whole process, so init() resets them before each
 * run and the order of tests does not matter. Two further tests cover tab names and the limit on
 * silent profile syncs without a root.
 */
#include "TestRegistry.h"

#include "../model/StoreFixture.h"
#include "Await.h"
#include "app/root/RootViewModel.h"
#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/MemorySecretBackend.h"
#include "ui/AppTab.h"

#include <QTest>
#include <QSignalSpy>

using namespace halvern;
using namespace halvern::test;

namespace {
// One window content on a fresh in-memory space, with its own account and recorded launch steps.
struct RootFixture {
    // The models made below work on this container and account, and their launch steps write to
    // steps, so the fixture has to outlive them. The tests declare it first for that reason.
    std::shared_ptr<ModelContainer> container = ModelContainer::inMemory(storeSchema());
    AccountStore account{UserDefaults::standard()};
    QStringList steps;
    QStringList switchedSpaces;

    // The switch only records the name of the space asked for, so a test can see that a switch was
    // requested without any store changing. The callback holds this, so a fixture must stay where
    // it was built.
    RootFixture()
    {
        account.setSpaceSwitch([this](const QString &space) { switchedSpaces << space; });
    }

    // Both steps just note their names, which lets a test check that they ran once each and in
    // which order. Two models from one fixture append to the same list.
    std::unique_ptr<RootViewModel> make()
    {
        RootViewModel::LaunchSteps launch{[this](ModelContext &) { steps << "seed"; },
                                          [this](ModelContext &) { steps << "migrate"; }};
        return std::make_unique<RootViewModel>(account, container->mainContext(), launch);
    }

    // Stores a provider record and, unless key is empty, a secret under the record's credential
    // id. That id is the only link between the two, so an empty key gives a provider that is set
    // up but has no secret.
    void addProvider(bool enabled, const QString &key)
    {
        const QString credential = Record::uuidText(QUuid::createUuid());
        container->mainContext()->insert(std::make_unique<ProviderRecord>(
            QUuid::createUuid(), "P", ProviderKind::openAI, ProviderCategory::chat, "https://example.com/v1",
            QList<ModelOption>{}, enabled, credential, at(100)));
        // When the save fails, QVERIFY returns from this helper, so no secret is stored for it.
        QVERIFY(container->mainContext()->save());
        if (!key.isEmpty())
            KeychainStore::save(key, credential);
    }
};
} // namespace

class RootViewModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<MemorySecretBackend> backend;

private slots:
    // Runs before each test function and each data row. The fixture is built later, inside the
    // test, so its account starts from empty defaults.
    void init()
    {
        backend = std::make_unique<MemorySecretBackend>();
        // The store gets a plain pointer while this object keeps ownership, so the backend has to
        // stay alive until cleanup() takes the pointer back.
        KeychainStore::setBackend(backend.get());
        UserDefaults::standard().removeAll();
    }
    void cleanup() { KeychainStore::setBackend(nullptr); }

    // An expired sign-in shows the welcome whatever else is set. Otherwise a skip, a username, a
    // connected key or a usable provider each suffices to hide it.
    void welcomeDecision_data()
    {
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("skipped");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("keyConnected");
        QTest::addColumn<int>("provider"); // 0 none, 1 enabled with key, 2 disabled with key, 3 enabled without key
        QTest::addColumn<bool>("welcome");
        QTest::newRow("first launch, nothing set up") << false << false << false << false << 0 << true;
        // Skipped and with a usable provider, two reasons to stay hidden, and the expiry still
        // wins.
        QTest::newRow("skipped but expired") << true << true << false << false << 1 << true;
        QTest::newRow("skipped") << false << true << false << false << 0 << false;
        QTest::newRow("signed in without provider") << false << false << true << false << 0 << false;
        QTest::newRow("key connected") << false << false << false << true << 0 << false;
        QTest::newRow("provider with key") << false << false << false << false << 1 << false;
        // A provider counts only when it is enabled and has a key; this row and the next each lack
        // one of the two.
        QTest::newRow("disabled provider with key") << false << false << false << false << 2 << true;
        QTest::newRow("provider without key") << false << false << false << false << 3 << true;
    }
    void welcomeDecision()
    {
        QFETCH(bool, expired);
        QFETCH(bool, skipped);
        QFETCH(bool, signedIn);
        QFETCH(bool, keyConnected);
        QFETCH(int, provider);
        QFETCH(bool, welcome);
        RootFixture fixture;
        fixture.account.setSessionExpired(expired);
        if (skipped)
            UserDefaults::standard().setBool("welcome.skipped", true);
        if (signedIn)
            fixture.account.setUsername(QStringLiteral("ada"));
        fixture.account.setKeyConnected(keyConnected);
        if (provider == 1)
            fixture.addProvider(true, "sk-1");
        else if (provider == 2)
            fixture.addProvider(false, "sk-2");
        else if (provider == 3)
            fixture.addProvider(true, QString());
        auto model = fixture.make();
        // The decision can be read right away, but the gate itself moves only once the passes have
        // run.
        QCOMPARE(model->shouldShowWelcome(), welcome);
        QVERIFY(!model->showingWelcome()); // a new root shows the main window until the passes decide
        await(model->runLaunchPasses());
        QCOMPARE(model->showingWelcome(), welcome);
        // The first decision appears without animation, unlike the later changes tested below.
        QVERIFY(!model->animateWelcome());
        QCOMPARE(fixture.steps, QStringList({"seed", "migrate"}));
    }

    // The pending flag in the defaults is used up by the first root that runs its passes; the
    // notice then lives in that model until it is closed.
    void storeResetNoticeShowsOnce()
    {
        RootFixture fixture;
        UserDefaults::standard().setBool("store.reset.pending", true);
        auto first = fixture.make();
        await(first->runLaunchPasses());
        QVERIFY(first->showingStoreResetNotice());
        // The flag is gone while the notice is still open, so closing it is not what clears the
        // flag.
        QVERIFY(!UserDefaults::standard().contains("store.reset.pending"));
        first->closeStoreResetNotice();
        QVERIFY(!first->showingStoreResetNotice());
        auto second = fixture.make();
        await(second->runLaunchPasses());
        QVERIFY(!second->showingStoreResetNotice());
    }

    void skippingAnExpiredSignInWhileGeneratingIsRefused()
    {
        RootFixture fixture;
        fixture.account.setUsername(QStringLiteral("ada"));
        fixture.account.setSessionExpired(true);
        // One check that reports activity is enough to make the sign-out fail with the generating
        // error.
        fixture.account.addActivityCheck([] { return true; });
        auto model = fixture.make();
        await(model->runLaunchPasses());
        QVERIFY(model->showingWelcome());
        model->dismissWelcome();
        QCOMPARE(model->switchError(), AccountError(AccountError::Kind::generating).localizedDescription());
        QVERIFY(model->showingWelcome());
        // A refusal leaves everything as it was: the expiry, the open gate, no recorded skip and
        // no space switch.
        QVERIFY(fixture.account.isSessionExpired());
        QVERIFY(!UserDefaults::standard().contains("welcome.skipped"));
        QVERIFY(fixture.switchedSpaces.isEmpty());
        model->closeSwitchError();
        QVERIFY(model->switchError().isEmpty());
    }

    void skippingAnExpiredSignInSignsOutLocally()
    {
        RootFixture fixture;
        UserDefaults::standard().setString("account.username", "ada");
        KeychainStore::save(QStringLiteral("token"), QStringLiteral("account.accessToken"));
        // A second store on the same defaults shows that the username written above is read back
        // from them.
        AccountStore account(UserDefaults::standard());
        QCOMPARE(account.username(), std::optional<QString>("ada"));
        fixture.account.setUsername(QStringLiteral("ada"));
        fixture.account.setSessionExpired(true);
        auto model = fixture.make();
        await(model->runLaunchPasses());
        // The spy starts after the launch passes, so it counts only what the dismissal changes.
        QSignalSpy welcomeChanges(model.get(), &RootViewModel::showingWelcomeChanged);
        model->dismissWelcome();
        QVERIFY(!model->showingWelcome());
        QVERIFY(model->animateWelcome());
        QVERIFY(!fixture.account.isSessionExpired());
        QVERIFY(!fixture.account.username());
        QVERIFY(!UserDefaults::standard().contains("account.username"));
        // Signing out asks for the local space exactly once.
        QCOMPARE(fixture.switchedSpaces, QStringList({"local"}));
        QVERIFY(UserDefaults::standard().boolOr("welcome.skipped", false));
        QVERIFY(welcomeChanges.count() >= 1);
    }

    void accountChangesMoveTheGate()
    {
        RootFixture fixture;
        UserDefaults::standard().setBool("welcome.skipped", true);
        fixture.account.setKeyConnected(true);
        auto model = fixture.make();
        await(model->runLaunchPasses());
        QVERIFY(!model->showingWelcome());
        // Losing the key forgets the skip, so the gate comes back for an empty space.
        fixture.account.setKeyConnected(false);
        QVERIFY(!UserDefaults::standard().boolOr("welcome.skipped", true));
        // Nothing is awaited from here on: the gate has already moved when the account's setter
        // returns.
        QVERIFY(model->showingWelcome());
        QVERIFY(model->animateWelcome());
        fixture.account.setUsername(QStringLiteral("ada"));
        QVERIFY(!model->showingWelcome());
        // The username is still set, but an expired session brings the gate back all the same.
        fixture.account.setSessionExpired(true);
        QVERIFY(model->showingWelcome());
    }

    // A capital letter is enough for a tab name not to parse.
    void tabsParseExactly()
    {
        QCOMPARE(appTabFromRaw(u"library"), std::optional(AppTab::library));
        QVERIFY(!appTabFromRaw(u"Library"));
        QCOMPARE(rawValue(AppTab::settings), QStringLiteral("settings"));
    }

    void silentSyncRunsAtMostEveryTenMinutes()
    {
        AccountStore account(UserDefaults::standard());
        int syncs = 0;
        account.setProfileSync([&syncs]() -> QCoro::Task<> {
            ++syncs;
            co_return;
        });
        // A call without a username runs no sync and does not use up the interval, as the first
        // call after signing in still syncs.
        await(account.silentSync());
        QCOMPARE(syncs, 0); // not signed in
        account.setUsername(QStringLiteral("ada"));
        await(account.silentSync());
        await(account.silentSync());
        // Two calls in direct succession after signing in give one sync; the second falls within
        // the interval.
        QCOMPARE(syncs, 1);
    }
};

// The moc output comes after the class, as Q_OBJECT in a .cpp file requires.
HALVERN_TEST(RootViewModelTest)
#include "RootViewModelTest.moc"
