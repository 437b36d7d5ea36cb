/*
 * Drives the built application through its sign-in roads by real clicks and key presses, and
 * checks each outcome on the screen and, on several roads, in the service fake's own records. One
 * desktop, one service and one folder last for the whole class, while each test launches its own
 * application through startApp. The click and fill helpers work on that running application, so
 * they need startApp to have run first. Before each test the fake is reset and seeded again, and
 * after it the application is stopped.
 */
#include "AppPaths.h"
#include "RealWindow.h"
#include "ServiceDesktop.h"
#include "TestRegistry.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace halvern;
using namespace halvern::test;

namespace {
const QString mainWindow = QStringLiteral("mainWindow");
} // namespace

// A new user's first minutes in the real window against the service fake: registering with an
// e-mail code, signing in, connecting a pasted service key, and going on without an account.
// Each road starts the application on a home of its own, so each meets the welcome gate.
class SignInRoadTest : public QObject {
    Q_OBJECT

    ServiceDesktop m_service;
    // Null between tests: startApp fills it and cleanup empties it. The helpers dereference it
    // unchecked.
    std::unique_ptr<RunningApp> m_app;
    QString m_shots = screenshotDirectory();

    // Returns the failure text of the launch, empty on success. The home name becomes both a
    // folder under the service's folder and the stem of the probe path, so "register" gives
    // "register" and "register-probe"; a test reusing another's name would start on that test's
    // leftovers.
    QString startApp(const QString &home, const QStringList &extra = {})
    {
        const QString root = m_service.folder.filePath(home);
        QDir().mkpath(root);
        m_app = std::make_unique<RunningApp>();
        QStringList environment = privateHome(root) + m_service.serviceEnvironment();
        environment << extra;
        return m_app->start(applicationPath(), m_service.desktop.display(), environment,
                            m_service.folder.filePath(home + QStringLiteral("-probe")));
    }
    bool clickName(const QString &name) { return clickNamed(*m_app, m_service.desktop, name); }
    bool fill(const QString &name, const QString &text) { return fillNamed(*m_app, m_service.desktop, name, text); }
    // A failed QVERIFY2 in here returns from this helper only: the test is marked failed, but its
    // next steps still run.
    void shoot(const QString &name)
    {
        QDir().mkpath(m_shots);
        const QString file = m_shots + u'/' + name + QStringLiteral(".png");
        QVERIFY2(m_app->grab(mainWindow, file), qPrintable(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
    // The main window took the gate's place.
    bool reachedMainWindow() { return m_app->waitForName(QStringLiteral("newChatButton"), mainWindow, 30000).has_value(); }

private slots:
    // Qt Test runs this once before the tests, and skips them all when it fails.
    void initTestCase()
    {
        const QString failure = m_service.start(1280, 900);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    // The exact counts checked below, such as one deletion request, rely on the fake starting
    // afresh for each test. Seeding comes after the reset so that the demo account is there again,
    // even after the test that deletes it.
    void init()
    {
        m_service.fake->reset();
        m_service.fake->seedDemoWorld();
    }
    void cleanup()
    {
        // Runs after failed tests too, also when one stopped before startApp, as when the xdg-open
        // script can't be written; then there is nothing to stop.
        if (m_app)
            m_app->stop();
        m_app.reset();
    }

    void registerWithCode()
    {
        // Set before the launch, so the application can't read the status without it.
        m_service.fake->account().setStatusKey("email_verification", true);
        QVERIFY(startApp("register").isEmpty());
        QVERIFY(m_app->waitForName(QStringLiteral("welcomeSkip")));
        shoot(QStringLiteral("road-welcome"));
        // With Google offered, registering starts from the account sign-in card.
        QVERIFY(clickName(QStringLiteral("accountSignInButton")));
        QVERIFY(clickName(QStringLiteral("switchLink")));
        // The sign-in form has a username and a password field of the same names, so the e-mail
        // field is what tells that the registration form has taken over.
        QVERIFY(m_app->waitForName(QStringLiteral("emailField")));
        QVERIFY(fill(QStringLiteral("usernameField"), QStringLiteral("newcomer")));
        QVERIFY(fill(QStringLiteral("passwordField"), QStringLiteral("a good password")));
        QVERIFY(fill(QStringLiteral("emailField"), QStringLiteral("newcomer@example.com")));
        QVERIFY(clickName(QStringLiteral("sendCodeButton")));
        // The click only starts the request. Waiting for the fake to hold a code for this address
        // also keeps the at() below from throwing.
        QTRY_VERIFY_WITH_TIMEOUT(m_service.fake->account().verificationCodes().count("newcomer@example.com") == 1, scaledTimeout(15000));
        QVERIFY(m_app->waitFor([&] { return m_app->findText(QStringLiteral("60s")); }, 5000)
                || m_app->waitFor([&] { return m_app->findText(QStringLiteral("59s")); }, 5000));
        const QString code = QString::fromStdString(m_service.fake->account().verificationCodes().at("newcomer@example.com"));
        QVERIFY(fill(QStringLiteral("codeField"), code));
        shoot(QStringLiteral("road-register"));
        QVERIFY(clickName(QStringLiteral("submitButton")));
        QVERIFY2(reachedMainWindow(), qPrintable(m_app->output()));
        shoot(QStringLiteral("road-registered"));
    }

    void signInAsDemo()
    {
        QVERIFY(startApp("signin").isEmpty());
        QVERIFY(clickName(QStringLiteral("accountSignInButton")));
        QVERIFY(fill(QStringLiteral("usernameField"), QStringLiteral("demo")));
        QVERIFY(fill(QStringLiteral("passwordField"), QStringLiteral("wrong-password")));
        m_service.desktop.key(QStringLiteral("Return"));
        // A refusal shows the service's text and keeps the form.
        QVERIFY(m_app->waitForName(QStringLiteral("messageText")));
        shoot(QStringLiteral("road-signin-error"));
        // The same form is used again after the refusal, so fill has to replace the wrong password
        // rather than add to it.
        QVERIFY(fill(QStringLiteral("passwordField"), QStringLiteral("demo-password")));
        m_service.desktop.key(QStringLiteral("Return"));
        QVERIFY2(reachedMainWindow(), qPrintable(m_app->output()));
    }

    // Signed in as the demo user: the usage page shows the balance, a reply on the service's model
    // moves it, and the account page deletes the account after the phrase is typed.
    void usageAndDeletion()
    {
        const QString settings = QStringLiteral("settingsWindow");
        // The settings window is grabbed directly, not through shoot, which would have made the
        // directory.
        QDir().mkpath(m_shots);
        QVERIFY(startApp("account").isEmpty());
        QVERIFY(clickName(QStringLiteral("accountSignInButton")));
        QVERIFY(fill(QStringLiteral("usernameField"), QStringLiteral("demo")));
        QVERIFY(fill(QStringLiteral("passwordField"), QStringLiteral("demo-password")));
        m_service.desktop.key(QStringLiteral("Return"));
        QVERIFY2(reachedMainWindow(), qPrintable(m_app->output()));

        m_service.desktop.key(QStringLiteral("ctrl+comma"));
        QVERIFY(m_app->waitForName(QStringLiteral("settingsPane_usage"), settings));
        QVERIFY(clickNamed(*m_app, m_service.desktop, QStringLiteral("settingsPane_usage"), settings));
        // The label can exist before its amount has arrived, so an empty text counts as not there
        // yet. The item found is kept as the starting balance for the comparison after the reply.
        const auto balance = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto label = m_app->find(QStringLiteral("amountLabel"), settings);
            return label && !label->text.isEmpty() ? label : std::nullopt;
        });
        QVERIFY2(balance, "the usage page shows no balance");
        QVERIFY(m_app->grab(settings, m_shots + QStringLiteral("/road-usage.png")));

        // A reply on the service's own model is charged; a price the label shows at any rounding.
        m_service.fake->models().setPrice(500000);
        // Closes the settings window; the clicks that follow are meant for the main window, so the
        // label has to be gone first.
        m_service.desktop.key(QStringLiteral("alt+F4"));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("amountLabel")));
        QVERIFY(clickName(QStringLiteral("newChatButton")));
        QVERIFY(clickName(QStringLiteral("composerField")));
        m_service.desktop.type(QStringLiteral("What does this cost?"));
        m_service.desktop.key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitFor([&] { return m_app->findText(QStringLiteral("What does this cost?"), mainWindow); }),
                 "the message was not sent");
        QVERIFY2(m_app->waitForName(QStringLiteral("sendButton"), mainWindow, 20000), "the reply did not end");
        // A second model request, for instance a retry, would make this two. The size_t gives both
        // sides of QCOMPARE one type.
        QCOMPARE(m_service.fake->models().issuedRequestIDs().size(), size_t(1));
        shoot(QStringLiteral("road-charged-reply"));

        m_service.desktop.key(QStringLiteral("ctrl+comma"));
        QVERIFY(m_app->waitForName(QStringLiteral("settingsPane_usage"), settings));
        QVERIFY(clickNamed(*m_app, m_service.desktop, QStringLiteral("settingsPane_usage"), settings));
        // Waits for a text that differs from the first balance, since the page may show the old
        // amount before the new one comes in.
        QVERIFY2(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto label = m_app->find(QStringLiteral("amountLabel"), settings);
            return label && !label->text.isEmpty() && label->text != balance->text ? label : std::nullopt;
        }), "the balance did not move after the reply");
        QVERIFY(m_app->grab(settings, m_shots + QStringLiteral("/road-usage-after-reply.png")));

        QVERIFY(clickNamed(*m_app, m_service.desktop, QStringLiteral("settingsPane_account"), settings));
        QVERIFY(clickNamed(*m_app, m_service.desktop, QStringLiteral("deleteRow"), settings));
        QVERIFY(m_app->waitForName(QStringLiteral("consentField"), settings));
        QVERIFY(fill(QStringLiteral("consentField"), QStringLiteral("delete my account")));
        QVERIFY(m_app->grab(settings, m_shots + QStringLiteral("/road-delete.png")));
        m_service.desktop.key(QStringLiteral("Return"));
        // After the deletion the sign-in form is expected inside the settings window, not at the
        // welcome gate.
        QVERIFY2(m_app->waitForName(QStringLiteral("signInForm"), settings, 20000), qPrintable(m_app->output()));
        QVERIFY(m_app->waitFor([&] { return m_app->findText(QStringLiteral("Your account is scheduled for deletion and you have been signed out."), settings); }));
        QVERIFY(m_app->grab(settings, m_shots + QStringLiteral("/road-deleted.png")));
        QCOMPARE(m_service.fake->core().count("POST", "api/user/self/deletion"), size_t(1));
    }

    void connectPastedKey()
    {
        QVERIFY(startApp("key").isEmpty());
        QVERIFY(clickName(QStringLiteral("apiKeyButton")));
        const int64_t demo = 1;
        // Nobody signs in on this road, so the key is taken straight from the fake, for the seeded
        // account with id 1.
        const QString key = QString::fromStdString(m_service.fake->defaultKeyOf(demo));
        QVERIFY(fill(QStringLiteral("apiKeyField"), key));
        shoot(QStringLiteral("road-key"));
        QVERIFY(clickName(QStringLiteral("connectButton")));
        QVERIFY2(reachedMainWindow(), qPrintable(m_app->output()));
    }

    // Google in the real binary: its "browser" is an xdg-open that fetches the page with curl and
    // follows the redirects, from the fake's authorization page through the service's redirect
    // page to the application's loopback receiver.
    void googleThroughTheBrowser()
    {
        const QString bin = m_service.folder.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        QFile opener(bin + QStringLiteral("/xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        // The address arrives as $1, quoted so that an & in its query stays part of it. --cacert
        // lets curl accept the fake's certificates, and --max-redirs ends a redirect loop after
        // five hops.
        opener.write("#!/bin/sh\nexec curl -s -L --max-redirs 5 --cacert '" + m_service.certificates->authorityFile.toUtf8()
                     + "' -o /dev/null \"$1\"\n");
        // Closing writes out the buffered script, and Linux refuses to execute a file still open
        // for writing.
        opener.close();
        // A newly created file has no execute bit, and without it the script can't be run as a
        // command.
        opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
        // The script's directory goes first so that it wins over an installed xdg-open; the old
        // PATH stays behind it because the script still needs curl.
        QVERIFY(startApp("google", {"PATH=" + bin + u':' + qEnvironmentVariable("PATH")}).isEmpty());
        QVERIFY(clickName(QStringLiteral("googleButton")));
        QVERIFY2(reachedMainWindow(), qPrintable(m_app->output()));
        QCOMPARE(m_service.fake->core().requests("GET", "api/oauth/google").size(), size_t(1));
    }

    // The one road that reaches the main window with no account and no key.
    void skip()
    {
        QVERIFY(startApp("skip").isEmpty());
        QVERIFY(clickName(QStringLiteral("welcomeSkip")));
        QVERIFY(reachedMainWindow());
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
HALVERN_TEST(SignInRoadTest)
#include "SignInRoadTest.moc"
