/*
 * Drives the welcome gate's view-model the way its form would: fill in fields, trigger an action,
 * wait until it is idle, then compare the form, the account store and the requests the fake
 * received. Each row builds a new world and a gate on that world's session and manual clock, and
 * the gate is destroyed first. The manual clock lets the resend countdown run without real
 * waiting, and a BrowserLeg takes the browser's part in the Google tests. Actions run
 * asynchronously, so results are polled with the QTRY macros.
 */
#include "BrowserLeg.h"
#include "SessionTestSupport.h"
#include "TestRegistry.h"

#include "account/gate/WelcomeGateModel.h"
#include "account/signin/GoogleWebAuth.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/i18n/Localization.h"

#include <QPointer>
#include <QTcpServer>

using namespace halvern;
using namespace halvern::fakes;
using Stage = WelcomeGateModel::Stage;
using Field = WelcomeGateModel::Field;

// The welcome gate's view-model against the fake: its rules, stage changes and focus, and each
// action with what reaches the service and what stays in the form.
class WelcomeGateModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::unique_ptr<test::AdoptingWorld> m_world;
    // Built on the session and the clock of m_world, so it must not outlive that world.
    std::unique_ptr<WelcomeGateModel> m_gate;
    ServiceFake &fake() { return *m_service->fake; }
    WelcomeGateModel &gate() { return *m_gate; }
    // Moves only when a test advances it.
    ManualTime &time() { return m_world->world.time; }

    // Spins the event loop until the current action ends, for at most 20 seconds. On a timeout the
    // macro returns from this helper, not from the test that called it.
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!gate().isWorking(), 20000); }
    // Counts what the fake has recorded so far; an action that is still running may add more.
    size_t count(const char *method, const char *route) { return fake().core().requests(method, route).size(); }
    // The register stage with the service's e-mail rule as given.
    void toRegister(bool emailRows)
    {
        // Set before the gate starts, so that the status it reads already carries the rule.
        fake().account().setStatusKey("email_verification", emailRows);
        gate().start();
        gate().go(Stage::Register);
        // With the rows on, there is a visible change to wait for. With them off nothing changes
        // in the form, so the arrival of a status request is the sign to go on.
        if (emailRows)
            QTRY_VERIFY(gate().needsEmailCode());
        else
            QTRY_COMPARE(count("GET", "api/status") >= 1, true);
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world = std::make_unique<test::AdoptingWorld>(fake());
        m_gate = std::make_unique<WelcomeGateModel>(m_world->session(), time());
    }
    void cleanup()
    {
        // The gate goes first, while the session and the clock it was given still exist.
        m_gate.reset();
        m_world.reset();
    }

    void submitRule_data()
    {
        QTest::addColumn<bool>("registering");
        QTest::addColumn<bool>("emailRows");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("expected");
        const QString twenty(20, u'a');
        // Each letter is an "e" followed by a combining accent, two code units that are seen as
        // one character.
        const QString accented = QString("e\u0301").repeated(20); // 20 perceived, 40 code units
        // The limit is 20 characters after the outer spaces and tabs are removed; one more is
        // refused in the next row.
        QTest::newRow("20 between spaces") << false << false << "  " + twenty + "\t " << "12345678" << "" << "" << true;
        QTest::newRow("21 characters") << false << false << twenty + "b" << "12345678" << "" << "" << false;
        // Length is measured in perceived characters: 40 code units still count as 20 and pass.
        QTest::newRow("20 accented letters") << false << false << accented << "12345678" << "" << "" << true;
        QTest::newRow("spaces only") << false << false << "   " << "12345678" << "" << "" << false;
        // Eight characters is the minimum; the rows with "12345678" sit exactly on it.
        QTest::newRow("7-character password") << false << false << "ada" << "1234567" << "" << "" << false;
        // The password is not trimmed, so eight spaces are long enough.
        QTest::newRow("password of spaces") << false << false << "ada" << "        " << "" << "" << true;
        // Line breaks are not trimmed from the name for this rule. Twenty letters and a line break
        // make 21 and fail, while "ada" with a line break has 4 and passes in the next row.
        QTest::newRow("line break counts") << false << false << twenty + "\n" << "12345678" << "" << "" << false;
        QTest::newRow("short name with line break") << false << false << "ada\n" << "12345678" << "" << "" << true;
        // While the e-mail rows are shown, the address needs an @ and the code must not be blank;
        // " 1 " is enough for a code.
        QTest::newRow("register, rows, no @") << true << true << "ada" << "12345678" << "ada.example" << "123" << false;
        QTest::newRow("register, rows, code of spaces") << true << true << "ada" << "12345678" << "a@b" << " \t" << false;
        QTest::newRow("register, rows, complete") << true << true << "ada" << "12345678" << "a@b" << " 1 " << true;
        // Without the rows, an empty e-mail and code do not stand in the way.
        QTest::newRow("register without rows") << true << false << "ada" << "12345678" << "" << "" << true;
    }
    void submitRule()
    {
        QFETCH(bool, registering);
        QFETCH(bool, emailRows);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, email);
        QFETCH(QString, code);
        QFETCH(bool, expected);
        if (registering)
            toRegister(emailRows);
        else
            gate().go(Stage::SignIn);
        gate().setUsername(username);
        gate().setPassword(password);
        gate().setEmail(email);
        gate().setCode(code);
        QCOMPARE(gate().canSubmit(), expected);
    }

    void connectRule_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("expected");
        QTest::newRow("7 characters") << "1234567" << false;
        // Here line breaks are trimmed along with spaces, unlike in the name: 7 characters remain
        // and that is too short.
        QTest::newRow("7 between line breaks") << "\n 1234567 \n" << false;
        QTest::newRow("8 characters") << "12345678" << true;
        QTest::newRow("8 between line breaks") << " 12345678\r\n" << true;
    }
    void connectRule()
    {
        QFETCH(QString, key);
        QFETCH(bool, expected);
        gate().go(Stage::ApiKey);
        gate().setApiKey(key);
        QCOMPARE(gate().canConnect(), expected);
        // The return key follows the same rule as the button. With a short key nothing starts, and
        // a valid key makes the gate busy before the call returns.
        gate().keySubmitted();
        QCOMPARE(gate().isWorking(), expected);
        waitIdle();
        if (!expected)
            QCOMPARE(count("GET", "workspace/api/models"), size_t(0));
    }

    void stagesAndFocus()
    {
        QSignalSpy stages(&gate(), &WelcomeGateModel::stageChanged);
        gate().go(Stage::SignIn);
        QCOMPARE(gate().stage(), Stage::SignIn);
        // Focus goes to the first field that still needs input: the name while it is empty, and
        // the password further down, once "ada" is filled in.
        QCOMPARE(gate().focus(), Field::UsernameField);
        gate().go(Stage::Welcome);
        QCOMPARE(gate().focus(), Field::NoField);
        gate().setUsername("ada");
        gate().go(Stage::Register);
        QCOMPARE(gate().focus(), Field::PasswordField);
        gate().go(Stage::ApiKey);
        QCOMPARE(gate().focus(), Field::KeyField);
        // One signal for each of the four go() calls above.
        QCOMPARE(stages.count(), 4);
        gate().usernameSubmitted();
        QCOMPARE(gate().focus(), Field::PasswordField);
    }

    // The return key in the password field while registering with the e-mail rows moves on to
    // the e-mail field and never submits, even with every field valid.
    void passwordReturnWhileRegistering()
    {
        toRegister(true);
        gate().setUsername("ada");
        gate().setPassword("12345678");
        gate().setEmail("a@b");
        gate().setCode("1");
        // Shows that the form could be sent, so the return key's failure to submit below is not
        // due to a missing field.
        QVERIFY(gate().canSubmit());
        gate().passwordSubmitted();
        QCOMPARE(gate().focus(), Field::EmailField);
        QVERIFY(!gate().isWorking());
        gate().emailSubmitted();
        QCOMPARE(gate().focus(), Field::CodeField);
    }

    // Registration makes two requests, the registration and then the sign-in; the password is
    // emptied, the name kept, and the account is signed in.
    void registerThenSignIn()
    {
        toRegister(false);
        gate().setUsername(" newbie\n");
        gate().setPassword("pass word");
        // The e-mail is sent even though the service asks for no verification, and it arrives
        // trimmed. The empty code is left out of the body.
        gate().setEmail(" new@example.com ");
        gate().submit();
        // The gate is busy as soon as submit() returns, and canSubmit() turns false with it, which
        // keeps a second press from sending the form twice.
        QVERIFY(gate().isWorking());
        QVERIFY(!gate().canSubmit());
        waitIdle();
        QCOMPARE(gate().errorMessage(), QString());
        QCOMPARE(count("POST", "api/user/register"), size_t(1));
        QCOMPARE(count("POST", "api/user/login"), size_t(1));
        const auto body = fake().core().requests("POST", "api/user/register").front().request.json.value();
        QCOMPARE(body.value("username", ""), std::string("newbie"));
        QCOMPARE(body.value("email", ""), std::string("new@example.com"));
        QVERIFY(!body.contains("verification_code"));
        QVERIFY(m_world->store().isSignedIn());
        QCOMPARE(m_world->store().usernameText(), QString("newbie"));
        QCOMPARE(gate().password(), QString());
        // Trimming applies to what is sent; the field keeps the text exactly as it was entered.
        QCOMPARE(gate().username(), QString(" newbie\n"));
        QCOMPARE(gate().stage(), Stage::Register);
    }

    void refusedRegistrationSignsNotIn()
    {
        fake().addUser("taken", "12345678");
        toRegister(false);
        gate().setUsername("taken");
        // Long enough to pass the form's own rule, so the refusal has to come from the service.
        gate().setPassword("abcdefgh");
        gate().submit();
        waitIdle();
        QVERIFY(!gate().errorMessage().isEmpty());
        // Sign-in follows only a registration that worked; after a refusal no login request goes
        // out.
        QCOMPARE(count("POST", "api/user/login"), size_t(0));
        QCOMPARE(gate().password(), QString("abcdefgh"));
    }

    // A refused sign-in and an unreachable service show their text and keep the whole form.
    void failedSignInKeepsForm_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("wrong password") << false;
        QTest::newRow("network off") << true;
    }
    void failedSignInKeepsForm()
    {
        QFETCH(bool, offline);
        fake().addUser("ada", "right-password");
        // The dropped connection stands for a service that cannot be reached, so the password is
        // never judged in this row.
        if (offline)
            fake().core().addRule(ServiceRule::on("POST", "api/user/login").answer(FakeReply::text("").dropped()));
        gate().go(Stage::SignIn);
        gate().setUsername("ada");
        gate().setPassword("wrong-password");
        gate().passwordSubmitted();
        QVERIFY(gate().isWorking());
        waitIdle();
        QVERIFY(!gate().errorMessage().isEmpty());
        QCOMPARE(gate().password(), QString("wrong-password"));
        QCOMPARE(gate().username(), QString("ada"));
        QVERIFY(!m_world->store().isSignedIn());
        // The next stage change clears the line.
        gate().go(Stage::Welcome);
        QCOMPARE(gate().errorMessage(), QString());
    }

    void signInEmptiesPassword()
    {
        fake().addUser("ada", "right-password");
        gate().go(Stage::SignIn);
        gate().setUsername("ada");
        gate().setPassword("right-password");
        // Contrast with failedSignInKeepsForm: after a success the password is emptied.
        gate().submit();
        waitIdle();
        QCOMPARE(gate().errorMessage(), QString());
        QCOMPARE(gate().password(), QString());
        QVERIFY(m_world->store().isSignedIn());
    }

    // After the code is sent the button counts 60 s down one second at a time, then offers
    // sending again.
    void sendCodeCountdown()
    {
        toRegister(true);
        gate().setEmail(" ada@example.com\n");
        QVERIFY(gate().canSendCode());
        gate().sendCode();
        // The countdown begins once the service has accepted the request, hence the wait.
        QTRY_COMPARE(gate().resendSeconds(), 60);
        QCOMPARE(gate().notice(), localized("account.codeSent"));
        QCOMPARE(gate().sendCodeTitle(), QString("60s"));
        QVERIFY(!gate().canSendCode());
        // The countdown does not count as work, so the rest of the form stays usable while it
        // runs.
        QVERIFY(!gate().isWorking());
        const auto sent = fake().core().requests("GET", "api/verification");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent.front().request.queryItem("email"), std::optional<std::string>("ada@example.com"));
        // Stage changes do not stop the countdown.
        gate().go(Stage::SignIn);
        // Advances one second at a time and waits for the matching tick, so each value from 59
        // down to 1 is seen in turn.
        for (int left = 59; left >= 1; --left) {
            time().advance(std::chrono::seconds(1));
            QTRY_COMPARE(gate().resendSeconds(), left);
        }
        QCOMPARE(gate().sendCodeTitle(), QString("1s"));
        time().advance(std::chrono::seconds(1));
        QTRY_COMPARE(gate().resendSeconds(), 0);
        QCOMPARE(gate().sendCodeTitle(), localized("account.sendCode"));
        QVERIFY(gate().canSendCode());
        // With the countdown over, the address decides again, and one without an @ cannot get a
        // code.
        gate().setEmail("no-at-sign");
        QVERIFY(!gate().canSendCode());
    }

    void sendCodeFailureStartsNoCountdown()
    {
        // The refusal comes with status 200, so the failure has to be recognised from the answer's
        // body, and its text is shown unchanged.
        fake().core().addRule(ServiceRule::on("GET", "api/verification").answer(ServiceReplies::refusal(200, "Too many codes")));
        toRegister(true);
        gate().setEmail("ada@example.com");
        gate().sendCode();
        QTRY_COMPARE(gate().errorMessage(), QString("Too many codes"));
        QCOMPARE(gate().resendSeconds(), 0);
        // Without a countdown, another attempt is possible at once.
        QVERIFY(gate().canSendCode());
    }

    void pasteKey()
    {
        gate().setApiKey("typed");
        // An empty paste leaves the typed key alone. With several items the first one is used,
        // trimmed, and replaces the field's text.
        gate().pasteKey({});
        QCOMPARE(gate().apiKey(), QString("typed"));
        gate().pasteKey({" sk-pasted1234\n", "second"});
        QCOMPARE(gate().apiKey(), QString("sk-pasted1234"));
    }

    // A good key connects (and leaves the field); a refused one stays with its error.
    void connectKey_data()
    {
        QTest::addColumn<bool>("good");
        QTest::newRow("the account's key") << true;
        QTest::newRow("an unknown key") << false;
    }
    void connectKey()
    {
        QFETCH(bool, good);
        const int64_t user = fake().addUser("keyholder", "12345678");
        const QString key = good ? QString::fromStdString(fake().defaultKeyOf(user)) : QStringLiteral("sk-not-a-known-key");
        gate().go(Stage::ApiKey);
        // The trailing line break is dropped before the key is used, or the good key would not be
        // recognised. After a refusal the field still holds it.
        gate().setApiKey(key + "\n");
        gate().connectKey();
        waitIdle();
        QCOMPARE(gate().errorMessage().isEmpty(), good);
        QCOMPARE(m_world->store().isKeyConnected(), good);
        QCOMPARE(gate().apiKey(), good ? QString() : key + "\n");
    }

    // The user's own cancellation (the page's "error" item) ends without a message; a cancel at
    // once through the gate's button ends as a failure (the browser never showed the page).
    void googleEndings()
    {
        // Listening on port 0 makes the system pick a free port. The probe closes when the lambda
        // returns, which leaves the port free for the callback.
        const quint16 port = [] { QTcpServer probe; probe.listen(QHostAddress::LocalHost, 0); return probe.serverPort(); }();
        // The app and the fake's web side must agree on the port, or the browser's return would
        // not reach the waiting sign-in.
        GoogleWebAuth::setCallbackPort(port);
        fake().web().setCallbackPort(port);
        // Enabled before start(), which leads to the status request that tells the gate what is on
        // offer.
        fake().oauth().enableGoogle();
        gate().start();
        QTRY_VERIFY(gate().googleAvailable());
        {
            test::BrowserLeg browser;
            fake().oauth().setGoogleOutcome(OAuthModule::GoogleOutcome::accessDenied);
            gate().signInWithGoogle();
            QVERIFY(gate().isGoogleWaiting());
            waitIdle();
            QCOMPARE(gate().errorMessage(), QString());
            QVERIFY(!gate().isGoogleWaiting());
        }
        {
            test::BrowserLeg browser;
            browser.state().stay = true;
            gate().signInWithGoogle();
            // Waits until the page has been asked for, so that the cancel meets a sign-in already
            // under way.
            QTRY_COMPARE(browser.state().opened.size(), 1);
            gate().cancelGoogle();
            waitIdle();
            QCOMPARE(gate().errorMessage(), localized("welcome.google.failed"));
        }
        {
            test::BrowserLeg browser;
            // A third attempt on the same gate and port succeeds, so neither of the earlier
            // endings leaves anything behind that blocks a new one, and the earlier message is
            // gone.
            fake().oauth().setGoogleOutcome(OAuthModule::GoogleOutcome::code);
            gate().signInWithGoogle();
            waitIdle();
            QCOMPARE(gate().errorMessage(), QString());
            QVERIFY(m_world->store().isSignedIn());
        }
    }

    void googleNotOffered()
    {
        fake().account().setStatusKey("custom_oauth_providers", nlohmann::json::array());
        gate().start();
        QTRY_VERIFY(count("GET", "api/status") >= 1);
        // The request count rises before its answer has been handled, and a button that stays
        // hidden gives no signal to wait for. The short pause gives the answer time to take
        // effect.
        QTest::qWait(50);
        QVERIFY(!gate().googleAvailable());
        QVERIFY(!gate().appleAvailable());
    }

    // A gate closed while its sign-in and its countdown run: the sign-in still ends in the
    // store, and nothing touches the gone view-model.
    void actionsOutliveTheGate()
    {
        fake().addUser("ada", "right-password");
        toRegister(true);
        gate().setEmail("ada@example.com");
        gate().sendCode();
        QTRY_COMPARE(gate().resendSeconds(), 60);
        gate().go(Stage::SignIn);
        gate().setUsername("ada");
        gate().setPassword("right-password");
        gate().submit();
        QPointer<WelcomeGateModel> watcher(m_gate.get());
        // No event loop runs between submit() and this line, so the sign-in is still open when the
        // gate goes.
        m_gate.reset();
        QVERIFY(!watcher);
        // The sign-in belongs to the session, which lives on in m_world, so its result still
        // reaches the store.
        QTRY_VERIFY_WITH_TIMEOUT(m_world->store().isSignedIn(), 20000);
        time().advance(std::chrono::seconds(5));
        // After five more seconds nothing sleeps on the clock any more, so the countdown ended
        // with its gate.
        QCOMPARE(time().pendingSleepers(), 0);
        // Puts a gate back on the same session, as init leaves it.
        m_gate = std::make_unique<WelcomeGateModel>(m_world->session(), time());
    }
};

HALVERN_TEST(WelcomeGateModelTest)
#include "WelcomeGateModelTest.moc"
