/*
 * Drives three QML views in an offscreen window with their real models, against a service fake
 * shared by the whole class and a world rebuilt for each test. A test first puts the store and the
 * fake into a state, then builds the model, starts the log capture and loads the view, so the
 * capture covers the load itself. It then looks items up by name, waits where an answer or an
 * event is due, and ends by checking the captured warnings. The model is declared before the
 * window and so outlives it.
 */
#include "CardKeys.h"
#include "OffscreenQml.h"
#include "QuickItems.h"
#include "SamplePicture.h"
#include "SessionTestSupport.h"
#include "TestRegistry.h"

#include "account/page/AccountDeletionModel.h"
#include "account/page/AccountPageModel.h"
#include "account/usage/UsageViewModel.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "platform/i18n/Localization.h"
#include "platform/log/LogCapture.h"

#include <QDir>
#include <QTest>

using namespace halvern;
using namespace halvern::fakes;

namespace {

// False stands for a hidden item as well as for one that does not exist. Where absence itself is
// the point, a test calls findItem directly. Visibility here includes the parents': an item inside
// a hidden section counts as hidden.
bool shows(QQuickItem *root, const char *name)
{
    QQuickItem *item = test::findItem(root, QString::fromLatin1(name));
    return item && item->isVisible();
}

} // namespace

// The account page, the deletion sheet and the usage page offscreen: each loads without a QML
// warning and shows the sections its state calls for.
class AccountPagesViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Declared after the service because it is built on the fake and has to go first.
    std::unique_ptr<test::AdoptingWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    AccountStore &store() { return m_world->store(); }

    // Saves a session for ada and sets the name in the store by hand. The returned ID lets
    // usagePage charge the same user.
    int64_t signIn()
    {
        const test::StoredSession stored = m_world->world.storeSession("ada");
        store().setUsername(QStringLiteral("ada"));
        return stored.userID;
    }
    static void screenshot(test::OffscreenQml &qml, const QString &name)
    {
        const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
        // Without the variable an ordinary run takes no picture and skips the wait below.
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QTest::qWait(400);
        qml.window.grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
    // By default a failing QVERIFY2 returns from this helper only: the test is marked failed, yet
    // the caller goes on and still takes its screenshot.
    static void noWarnings(const LogCapture &log)
    {
        const QStringList warnings = test::warningsIn(log);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    // Runs before each data row too, so the avatar or key of one row never reaches the next.
    void init() { m_world = std::make_unique<test::AdoptingWorld>(fake()); }
    void cleanup() { m_world.reset(); }

    void accountPage_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("signed in") << "signedIn";
        QTest::newRow("key only") << "keyOnly";
        QTest::newRow("signed out") << "signedOut";
        QTest::newRow("expired") << "expired";
    }
    void accountPage()
    {
        QFETCH(QString, state);
        // An expired session keeps its name and avatar, so only the flag set below separates the
        // two rows.
        if (state == "signedIn" || state == "expired") {
            signIn();
            store().setAvatarData(test::samplePortraitPNG(240));
        }
        if (state == "expired")
            store().setSessionExpired(true);
        if (state == "keyOnly")
            store().setKeyConnected(true);
        fake().oauth().enableGoogle();
        AccountPageModel model(m_world->session(), m_world->world.time);
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(QStringLiteral("qrc:/qt/qml/Halvern/Account/AccountView.qml"),
                         {{"model", QVariant::fromValue(&model)}}, QSize(680, 760)));
        // Both flags are awaited in every state, though most rows show neither section. A hidden
        // deleteSection or googleButton is then due to the state and not to an answer still on its
        // way. The comparisons below do not retry.
        QTRY_VERIFY(model.deletionAvailable());
        QTRY_VERIFY(model.form()->googleAvailable());
        QQuickItem *root = qml.root;
        const bool signedIn = state == "signedIn";
        QCOMPARE(shows(root, "headerAvatar"), signedIn);
        QCOMPARE(shows(root, "signedInActions"), signedIn);
        QCOMPARE(shows(root, "deleteSection"), signedIn);
        QCOMPARE(shows(root, "keyEmblem"), state == "keyOnly");
        QCOMPARE(shows(root, "keyActions"), state == "keyOnly");
        // Each row turns on one of three groups. For "expired", signedIn is false and form is
        // true: the avatar and the key emblem are hidden and the sign-in form shows, although the
        // store still holds the name.
        const bool form = state == "signedOut" || state == "expired";
        QCOMPARE(shows(root, "signedOutLogo"), form);
        QCOMPARE(shows(root, "signInForm"), form);
        QCOMPARE(shows(root, "googleButton"), form);
        // The page offers no Apple sign-in here, so it makes no button.
        QVERIFY(!test::findItem(root, "appleButton"));
        if (signedIn)
            QTRY_VERIFY(test::findItem(root, "avatarPicture")->isVisible());
        // Nothing has been typed into the form yet, so it cannot be submitted.
        if (form)
            QVERIFY(!test::findItem(root, "submitButton")->isEnabled());
        noWarnings(log);
        screenshot(qml, "account-" + state);
    }

    // The confirmation's button names what it removes.
    void signOutConfirmation()
    {
        store().setKeyConnected(true);
        AccountPageModel model(m_world->session(), m_world->world.time);
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(QStringLiteral("qrc:/qt/qml/Halvern/Account/AccountView.qml"),
                         {{"model", QVariant::fromValue(&model)}}, QSize(680, 760)));
        test::clickCentre(test::findItem(qml.root, "disconnectRow"));
        QTRY_VERIFY(model.showingSignOutConfirmation());
        QQuickItem *confirm = nullptr;
        // The search starts at the window's content item, so it also reaches a button outside the
        // page's root. The lookup is repeated on every try because the button may appear later
        // than the model's flag.
        QTRY_VERIFY((confirm = test::findItem(qml.window.contentItem(), "confirmSignOut")) && confirm->isVisible());
        QCOMPARE(confirm->property("text").toString(), localized(QStringLiteral("account.disconnectKey")));
        // Tab onto Cancel and Return keep the key.
        QVERIFY(test::standsLeftOf(qml.window, "confirmCancel", "confirmSignOut"));
        QVERIFY(test::tabOnto(qml.window, "confirmCancel"));
        test::pressReturn(qml.window);
        // Waits until Return has been handled; reading the key earlier would prove nothing.
        QTRY_VERIFY(!model.showingSignOutConfirmation());
        QVERIFY(store().isKeyConnected());
        noWarnings(log);
    }

    // A failed deletion shows in red inside the sheet; Cancel is off while the request runs.
    void deletionSheetWithAnError()
    {
        signIn();
        const std::string gate = test::uniqueGate("deletion");
        // Answers one deletion request with a 500, held until the gate is released, so the checks
        // of the working state cannot race the answer.
        fake().core().addRule(ServiceRule::on("POST", "api/user/self/deletion").once().answer(
            ServiceReplies::refusal(500, "Deletion is paused for maintenance").heldBy(gate)));
        AccountDeletionModel model(m_world->session());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(QStringLiteral("qrc:/qt/qml/Halvern/Account/AccountDeletionView.qml"),
                         {{"model", QVariant::fromValue(&model)}}, QSize(480, 540)));
        QQuickItem *submit = test::findItem(qml.root, "deleteSubmit");
        QVERIFY(!submit->isEnabled());
        // Key clicks go to the item with focus, so typing before the field has it would lose
        // characters.
        QTRY_VERIFY(test::findItem(qml.root, "consentField")->hasActiveFocus());
        for (const QChar c : AccountDeletionModel::phrase()) // the English phrase is plain ASCII
            QTest::keyClick(&qml.window, c.toLatin1());
        QTRY_VERIFY(submit->isEnabled());
        // Return is pressed in the window without clicking the button, once the full phrase has
        // enabled it.
        QTest::keyClick(&qml.window, Qt::Key_Return);
        QTRY_VERIFY(model.isWorking());
        QVERIFY(!test::findItem(qml.root, "cancelButton")->isEnabled());
        QVERIFY(shows(qml.root, "deleteSpinner"));
        // Up to here the request was still out; now the refusal arrives and Cancel must come back
        // on.
        fake().core().release(gate);
        QTRY_VERIFY(shows(qml.root, "deletionError"));
        QVERIFY(test::findItem(qml.root, "cancelButton")->isEnabled());
        QCOMPARE(test::findItem(qml.root, "consentPrompt")->property("text").toString(), AccountDeletionModel::prompt());
        noWarnings(log);
        screenshot(qml, "account-deletion-error");
    }

    void usagePage_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("coins") << "coins";
        QTest::newRow("dollars") << "dollars";
        QTest::newRow("signed out") << "signedOut";
    }
    void usagePage()
    {
        QFETCH(QString, state);
        if (state == "dollars")
            fake().account().setStatusKey("quota_display_type", "USD");
        if (state != "signedOut") {
            // The argument signs ada in first, then the charge is booked on the ID it returns. A
            // signed-out row has neither.
            fake().account().charge(signIn(), 1234567);
        }
        std::shared_ptr<ModelContext> context = m_world->container->mainContext();
        UsageViewModel model(m_world->session(), context, [] { return QDateTime::currentDateTime(); },
                             QTimeZone::systemTimeZone());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(QStringLiteral("qrc:/qt/qml/Halvern/Account/UsageView.qml"),
                         {{"model", QVariant::fromValue(&model)}}, QSize(680, 640)));
        QTRY_VERIFY(!model.isRefreshing());
        QQuickItem *root = qml.root;
        const bool signedIn = state != "signedOut";
        QCOMPARE(shows(root, "balanceCard"), signedIn);
        QCOMPARE(shows(root, "topUpLink"), signedIn);
        QCOMPARE(shows(root, "signInHint"), !signedIn);
        // Looks only for the row's existence, in the signed-out state as well.
        QVERIFY(test::findItem(root, "tokenRow_usage.all"));
        if (signedIn) {
            QTRY_VERIFY(shows(root, "balanceAmount"));
            QVERIFY(!shows(root, "usageSpinner"));
            QQuickItem *balance = test::findItem(root, "balanceAmount");
            // Searched below the balance and not from the root, so the coin of another amount
            // cannot be taken for this one.
            QQuickItem *coin = test::findItem(balance, "amountCoin");
            QCOMPARE(coin->isVisible(), state == "coins");
            // A missing property would read as 0, so this also fails if the item loses its
            // spacing.
            QCOMPARE(balance->property("spacing").toReal(), 8.0);
            QCOMPARE(test::findItem(root, "usedAmount")->property("spacing").toReal(), 4.0);
            // Coin and dollar sign exclude each other: "coins" shows the coin and no leading $,
            // "dollars" the reverse.
            QCOMPARE(balance->property("text").toString().startsWith('$'), state == "dollars");
        }
        noWarnings(log);
        screenshot(qml, "usage-" + state);
    }

    // Signed in while the figures have not come: the card shows its spinner.
    void usageSpinnerUntilTheFiguresCome()
    {
        signIn();
        // A null context leaves the model without local records; the test needs only the balance
        // card.
        UsageViewModel model(m_world->session(), nullptr, [] { return QDateTime::currentDateTime(); },
                             QTimeZone::systemTimeZone());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(QStringLiteral("qrc:/qt/qml/Halvern/Account/UsageView.qml"),
                         {{"model", QVariant::fromValue(&model)}}, QSize(680, 640)));
        // Checked at once, without a retry: no gate holds the answer, and waiting would let the
        // refresh finish.
        QVERIFY(shows(qml.root, "usageSpinner"));
        QVERIFY(!shows(qml.root, "balanceAmount"));
        // Lets the refresh end before the log is read, so warnings raised while it finishes count
        // too.
        QTRY_VERIFY(!model.isRefreshing());
        noWarnings(log);
    }
};

// The class has Q_OBJECT in a .cpp file, so its moc output is included below, after the complete
// class.
HALVERN_TEST(AccountPagesViewsTest)
#include "AccountPagesViewsTest.moc"
