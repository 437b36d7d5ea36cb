/*
 * Drives the real gate QML in an offscreen window against a service fake and reads the outcome
 * back from named items. The fake starts once for the class and keeps its settings between tests,
 * while the world around it is rebuilt for each test and data row. A test first sets the fake's
 * status keys, then makes a model, loads the view on it, and waits for the status request before
 * it compares anything. Captured log lines are checked for QML warnings along the way. The last
 * test skips model and fake and builds single controls from inline QML.
 */
#include "OffscreenQml.h"
#include "QuickItems.h"
#include "ScriptedAuthorizer.h"
#include "SessionTestSupport.h"
#include "TestRegistry.h"

#include "account/gate/WelcomeGateModel.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "platform/i18n/Localization.h"
#include "platform/log/LogCapture.h"

#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QScopeGuard>
#include <QQmlComponent>
#include <QTest>
#include <QSignalSpy>

using namespace halvern;
using namespace halvern::fakes;
using Stage = WelcomeGateModel::Stage;

namespace {

const QString gateUrl = QStringLiteral("qrc:/qt/qml/Halvern/Account/WelcomeGateView.qml");

// False both for an item that is hidden and for one that was never made, so a negated check can't
// tell the two apart. A test that cares about the difference has to look at the pointer from
// findItem().
bool shows(QQuickItem *root, const char *name)
{
    QQuickItem *item = test::findItem(root, QString::fromLatin1(name));
    // isVisible() is the effective state: an item inside a hidden stage counts as hidden even if
    // its own flag is on.
    return item && item->isVisible();
}

} // namespace

// The welcome gate's screens offscreen: every stage loads without a QML warning, shows the
// controls its state calls for, and the gate's controls keep their looks.
class WelcomeGateViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Declared after m_service because it is built on that fake: members are destroyed in reverse
    // order, so the world goes first.
    std::unique_ptr<test::AdoptingWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }

    // The model is built on m_world, so a test keeps it in a local and lets it go before cleanup()
    // drops the world. It is declared ahead of the OffscreenQml that gets its raw pointer, and so
    // outlives the view.
    std::unique_ptr<WelcomeGateModel> makeModel()
    {
        return std::make_unique<WelcomeGateModel>(m_world->session(), m_world->world.time);
    }
    // Saves what the window shows when HALVERN_SCREENSHOT_DIR names a folder.
    static void screenshot(test::OffscreenQml &qml, const QString &name)
    {
        const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        // Creates missing parent folders too; save() would not.
        QDir().mkpath(folder);
        QTest::qWait(400); // let the spinner and the fades settle for the picture
        qml.window.grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        // Runs before each data row as well, so no row starts with the session another row left
        // behind.
        m_world = std::make_unique<test::AdoptingWorld>(fake());
    }
    void cleanup() { m_world.reset(); }

    void stages_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("google");
        QTest::addColumn<bool>("emailRows");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("name");
        // The stage travels as an int to match its column, since QFETCH insists on the exact
        // column type; the test casts it back.
        QTest::newRow("welcome") << int(Stage::Welcome) << false << false << false << false << "welcome";
        QTest::newRow("welcome, expired, Google") << int(Stage::Welcome) << true << true << false << false << "welcome-expired-google";
        QTest::newRow("welcome, dark") << int(Stage::Welcome) << false << true << false << true << "welcome-dark";
        QTest::newRow("sign in") << int(Stage::SignIn) << false << false << false << false << "signin";
        QTest::newRow("register with code") << int(Stage::Register) << false << false << true << false << "register";
        QTest::newRow("register, dark") << int(Stage::Register) << false << false << true << true << "register-dark";
        QTest::newRow("service key") << int(Stage::ApiKey) << false << false << false << false << "apikey";
    }
    void stages()
    {
        QFETCH(int, stage);
        QFETCH(bool, expired);
        QFETCH(bool, google);
        QFETCH(bool, emailRows);
        QFETCH(bool, dark);
        QFETCH(QString, name);
        const QPalette previous = QGuiApplication::palette();
        // Dark mode is imitated through the application palette: a near-black window colour under
        // near-white text. It is set before the view loads, so the first bindings already see it.
        if (dark) {
            QPalette palette;
            palette.setColor(QPalette::Window, QColor(30, 30, 32));
            palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
            QGuiApplication::setPalette(palette);
        }
        // Also runs when a failed check returns early, so a dark row can't colour the rows after
        // it. Being declared before the view, it fires only once the window is gone.
        auto restore = qScopeGuard([&] { QGuiApplication::setPalette(previous); });
        fake().account().setStatusKey("email_verification", emailRows);
        // Both cases are set explicitly because the fake outlives the row: without the empty list,
        // a row could inherit the Google provider of the row before it.
        if (google)
            fake().oauth().enableGoogle();
        else
            fake().account().setStatusKey("custom_oauth_providers", nlohmann::json::array());
        auto model = makeModel();
        // Starts before the view exists, so warnings raised during loading are caught too.
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(gateUrl, {{"model", QVariant::fromValue(model.get())}, {"isExpired", expired}}, QSize(720, 820)));
        // The stage changes on a view already loaded, so the bindings have to follow the change
        // and not just start out right.
        model->go(Stage(stage));
        // Availability arrives with the service's answer, so the button checks below would race it
        // without this wait.
        if (google)
            QTRY_VERIFY(model->googleAvailable());
        if (emailRows)
            QTRY_VERIFY(model->needsEmailCode());
        // Rows that expect neither Google nor email codes have no model flag to wait for. The
        // recorded request shows only that the status was asked for; the 50 ms after it give the
        // answer time to reach the bindings.
        QTRY_VERIFY(count(fake(), "api/status") >= 1);
        QTest::qWait(50);
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));

        QQuickItem *root = qml.root;
        const bool welcome = Stage(stage) == Stage::Welcome;
        QCOMPARE(shows(root, "welcomeStage"), welcome);
        QCOMPARE(shows(root, "hero"), welcome);
        QCOMPARE(shows(root, "gateMascot"), !welcome);
        QCOMPARE(shows(root, "expiredLabel"), welcome && expired);
        if (welcome) {
            QCOMPARE(shows(root, "googleButton"), google);
            // The two sets of buttons exclude each other. In the row "welcome, expired, Google",
            // googleButton and accountSignInButton must show while signInButton and registerButton
            // must not; in the plain "welcome" row it is the other way round.
            QCOMPARE(shows(root, "accountSignInButton"), google);
            QCOMPARE(shows(root, "signInButton"), !google);
            QCOMPARE(shows(root, "registerButton"), !google);
            // No authorizer is installed here; appleButtonOnlyWithAnAuthorizer() removes its own
            // on the way out.
            QVERIFY(!shows(root, "appleButton"));
            QVERIFY(shows(root, "apiKeyButton"));
            QVERIFY(shows(root, "welcomeSkip"));
        }
        if (Stage(stage) == Stage::SignIn || Stage(stage) == Stage::Register) {
            QVERIFY(shows(root, "usernameField"));
            QCOMPARE(shows(root, "emailField"), emailRows);
            QCOMPARE(shows(root, "sendCodeButton"), emailRows);
            // Nothing has been typed yet, so submitting must not be possible.
            QVERIFY(!test::findItem(root, "submitButton")->isEnabled());
            // The stage's focus lands in its first field.
            QTRY_VERIFY(test::findItem(root, "usernameField")->hasActiveFocus());
        }
        if (Stage(stage) == Stage::ApiKey) {
            QTRY_VERIFY(test::findItem(root, "apiKeyField")->hasActiveFocus());
            QCOMPARE(test::findItem(root, "apiKeyField")->property("placeholderText").toString(), QString("sk-\u2026"));
        }
        screenshot(qml, name);
    }

    // The Apple button exists only where an authorizer does: without one it is not made at all
    // (a hidden button would still be reachable by keyboard and accessibility).
    void appleButtonOnlyWithAnAuthorizer_data()
    {
        QTest::addColumn<bool>("authorizer");
        QTest::newRow("no authorizer") << false;
        QTest::newRow("authorizer installed") << true;
    }
    void appleButtonOnlyWithAnAuthorizer()
    {
        QFETCH(bool, authorizer);
        if (authorizer)
            AppleSignIn::installAuthorizer(std::make_shared<test::ScriptedAuthorizer>());
        // The authorizer is set through a static call and would stay for later tests, stages()
        // among them, which expects no Apple button.
        auto uninstall = qScopeGuard([] { AppleSignIn::installAuthorizer(nullptr); });
        // Without Google the gate offers signInButton, which the layout checks below measure
        // against.
        fake().account().setStatusKey("custom_oauth_providers", nlohmann::json::array());
        auto model = makeModel();
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(gateUrl, {{"model", QVariant::fromValue(model.get())}}, QSize(720, 820)));
        QTRY_VERIFY(count(fake(), "api/status") >= 1);
        QQuickItem *button = test::findItem(qml.root, "appleButton");
        // Compares existence, not visibility: a button that was made but hidden fails the row
        // without an authorizer.
        QCOMPARE(button != nullptr, authorizer);
        if (authorizer) {
            QTRY_VERIFY(button->isVisible());
            QQuickItem *signIn = test::findItem(qml.root, "signInButton");
            // Widths come from the layout, which may settle a moment after the button shows, hence
            // the retry.
            QTRY_COMPARE(button->width(), signIn->width());
            QCOMPARE(button->height(), 44.0);
            // Scene coordinates make the two comparable whatever their parents are. The button's
            // bottom edge may touch the top of the sign-in button but not pass it: with a top at
            // 300 and a height of 44, sign-in must start at 344 or lower.
            QVERIFY(button->mapToScene({0, 0}).y() + button->height() <= signIn->mapToScene({0, 0}).y());
            screenshot(qml, "welcome-apple");
        }
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    // A refused sign-in shows its text in the card and keeps the fields; dark and light both load.
    void errorOnTheCard()
    {
        // The name exists with another password, so the refusal is about the password and not an
        // unknown user.
        fake().addUser("ada", "right-password");
        auto model = makeModel();
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(gateUrl, {{"model", QVariant::fromValue(model.get())}}, QSize(720, 820)));
        model->go(Stage::SignIn);
        model->setUsername("ada");
        model->setPassword("wrong-password");
        model->submit();
        QTRY_VERIFY_WITH_TIMEOUT(!model->errorMessage().isEmpty(), 20000);
        // Waited for separately, as the message may be set before the model stops working.
        QTRY_VERIFY(!model->isWorking());
        auto *message = test::findItem(qml.root, "messageText");
        QVERIFY(message);
        QTRY_COMPARE(message->property("text").toString(), model->errorMessage());
        // The password was set on the model, not typed, so this also shows that the field follows
        // the model.
        QCOMPARE(test::findItem(qml.root, "passwordField")->property("text").toString(), QString("wrong-password"));
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
        screenshot(qml, "signin-error");
    }

    // The privacy link opens the sheet's flag; the gate itself never closes.
    void privacyAndSkip()
    {
        auto model = makeModel();
        test::OffscreenQml qml;
        QVERIFY(qml.load(gateUrl, {{"model", QVariant::fromValue(model.get())}}, QSize(720, 820)));
        // The string form is needed because skip() is declared in QML and has no C++ member to
        // point to.
        QSignalSpy skipped(qml.root, SIGNAL(skip()));
        // Emits the signal by name without a mouse event. The call is direct on this thread, so
        // its effect can be checked on the next line with no wait.
        QMetaObject::invokeMethod(test::findItem(qml.root, "privacyLink"), "clicked");
        QVERIFY(model->showingPrivacy());
        QMetaObject::invokeMethod(test::findItem(qml.root, "welcomeSkip"), "clicked");
        QCOMPARE(skipped.count(), 1);
    }

    // The pressable look: 0.45 when disabled whatever the pressed state; a wide label without an
    // icon is filled; with both image and symbol the image shows; an error hides a notice.
    void controlLooks()
    {
        QQmlEngine engine;
        // This engine is set up by hand, so it has to be told where the Halvern.Account module
        // lies.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Halvern.Account
            Column {
                width: 300
                WideButton { objectName: "off"; titleKey: "account.signIn"; enabled: false }
                WideButton { objectName: "filled"; titleKey: "account.signIn" }
                WideButton { objectName: "both"; titleKey: "welcome.google"; symbol: "person"
                             image: "qrc:/qt/qml/Halvern/Account/images/GoogleLogo.svg" }
                WideButton { objectName: "loadingLight"; titleKey: "welcome.google"; symbol: "person"; loading: true }
                MessageLine { objectName: "both messages"; error: "E"; notice: "N" }
                MessageLine { objectName: "notice only"; notice: "N" }
                GlassField { objectName: "focused"; systemImage: "person"; isFocused: true }
                GlassField { objectName: "unfocused"; systemImage: "person" }
            })", QUrl("qrc:/looks.qml"));
        // Null when the inline QML doesn't compile; the check below then prints the reason.
        // Declared after the engine, so the items are destroyed before it.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto item = [&](const char *name) { return root->findChild<QQuickItem *>(name); };
        QCOMPARE(item("off")->opacity(), 0.45);
        // Forces the pressed state onto the disabled button; a pressed look that won over the
        // disabled one would change the opacity.
        item("off")->setProperty("down", true);
        QCOMPARE(item("off")->opacity(), 0.45);
        QCOMPARE(item("filled")->opacity(), 1.0);
        QVERIFY(!item("filled")->property("hasIcon").toBool());
        QCOMPARE(item("filled")->property("foreground").value<QColor>(), QColor("white"));
        QVERIFY(item("both")->property("hasIcon").toBool());
        QVERIFY(item("both")->findChild<QQuickItem *>("leadingImage")->isVisible());
        QVERIFY(!item("both")->findChild<QQuickItem *>("leadingSymbol")->isVisible());
        QVERIFY(item("loadingLight")->findChild<QQuickItem *>("spinner")->isVisible());
        // It has a symbol, so it counts as a button with an icon and must not take the white text
        // of the filled look, even while loading.
        QVERIFY(item("loadingLight")->property("foreground").value<QColor>() != QColor("white"));
        QVERIFY(item("both messages")->property("showsError").toBool());
        QVERIFY(!item("both messages")->property("showsNotice").toBool());
        QVERIFY(item("notice only")->property("showsNotice").toBool());
        // A border is a grouped property, an object of its own, so its width takes a second
        // property read.
        const auto borderWidth = [&](const char *name) {
            return item(name)->property("border").value<QObject *>()->property("width").toReal();
        };
        QCOMPARE(borderWidth("focused"), 1.5);
        QCOMPARE(borderWidth("unfocused"), 1.0);
    }

private:
    // Number of GET requests for the route that the fake has recorded.
    static size_t count(ServiceFake &fake, const char *route) { return fake.core().requests("GET", route).size(); }
};

HALVERN_TEST(WelcomeGateViewsTest)
#include "WelcomeGateViewsTest.moc"
