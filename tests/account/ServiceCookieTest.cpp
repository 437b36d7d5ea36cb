/*
 * Signs in against the service fake and checks the refresh cookie from two sides: what the
 * client's jar holds and what the fake's log shows was sent. One fake serves the whole class,
 * while init resets it and empties the shared jar, so a test starts with alice registered and no
 * cookie stored. Sign-in fills the jar, a refresh replaces the cookie, and sign-out removes it
 * through the service's answer. The jar's scheme, host and domain rules are tested on a separate
 * jar without traffic. The log test catches Qt's messages during a session with forced failures
 * and searches them for secrets.
 */
#include "AccountTestSupport.h"
#include "TestRegistry.h"

#include "account/ServiceCookieJar.h"
#include "account/SignIn.h"
#include "model/account/AccountService.h"

#include <QLoggingCategory>
#include <QTimeZone>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::AccountService;
using halvern::test::accountErrorOf;
using halvern::test::await;

namespace {
const QByteArray refreshCookieName = "new_api_refresh";
}

// The service's own cookie jar: the refresh cookie a sign-in sets travels with the refresh and
// sign-out requests only, follows rotation, never reaches another client, and no log shows a
// token, a password or a cookie.
class ServiceCookieTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    ServiceFake &fake() { return *m_service->fake; }
    // Jar lookups take a full URL because the cookie's path and host decide whether it applies.
    // The base address is read at the time of the call, so the fake must already be running.
    QUrl refreshURL() const { return serviceBaseURL().resolved(QUrl(QStringLiteral("api/user/auth/refresh"))); }
    // Sends a refresh that relies on the shared jar for its cookie. An answer without a token
    // gives an empty string, while a refused refresh leaves by exception, so callers check the two
    // differently.
    QString refresh()
    {
        const auto data = await(request({.path = QStringLiteral("api/user/auth/refresh"), .method = QByteArray("POST"),
                                         .rawBody = QByteArray()}));
        return QString::fromStdString(data.value("access_token", ""));
    }

    // Static because qInstallMessageHandler takes a plain function pointer, which cannot carry a
    // this pointer.
    static inline QStringList s_messages;
    static void collect(QtMsgType, const QMessageLogContext &, const QString &message) { s_messages << message; }

private slots:
    void initTestCase()
    {
        m_service = test::startServiceFake();
        // Enables the application's log categories at debug level too, so the secret check also
        // sees output that is normally filtered out.
        QLoggingCategory::setFilterRules(QStringLiteral("HalvernAI.*=true"));
    }

    void init()
    {
        fake().reset();
        // The password ends in a space, so code that trimmed credentials would send a different
        // password from the registered one.
        fake().addUser("alice", "pass word ");
        // The shared jar belongs to the process and outlives a test; a cookie left in it would be
        // sent by the next one.
        ServiceCookieJar::shared().clear();
    }

    void signInRefreshAndRefusalWithoutTheCookie()
    {
        const SignInAnswer answer = await(authenticate(QStringLiteral("api/user/login"),
                                                       credentialsBody(QStringLiteral("alice"), QStringLiteral("pass word "))));
        const std::string issued = fake().account().issuedCookies().back();
        QCOMPARE(ServiceCookieJar::shared().value(refreshCookieName, refreshURL()), QByteArray::fromStdString(issued));

        // The cookie's path keeps it off every other route.
        await(request({.path = QStringLiteral("api/user/self"), .token = answer.accessToken}));
        QVERIFY(!fake().core().log().back().request.header("Cookie"));

        const QString renewed = refresh();
        QVERIFY(!renewed.isEmpty());
        QVERIFY(fake().account().isTokenValid(renewed.toStdString()));
        const ServiceRequest sent = fake().core().requests("POST", "api/user/auth/refresh").back().request;
        QCOMPARE(sent.cookie("new_api_refresh"), issued);
        // The cookie alone identifies the session here: there is no bearer token, and the empty
        // raw body brings no Content-Type with it.
        QVERIFY(!sent.header("Content-Type"));
        QVERIFY(!sent.header("Authorization"));
        QVERIFY(sent.body.empty());
        // Rotated: the jar holds the new cookie, which the next refresh sends.
        const std::string rotated = fake().account().issuedCookies().back();
        QVERIFY(rotated != issued);
        QCOMPARE(ServiceCookieJar::shared().value(refreshCookieName, refreshURL()), QByteArray::fromStdString(rotated));
        // The second refresh shows that the rotated cookie is really sent and accepted, not merely
        // stored.
        QVERIFY(!refresh().isEmpty());
        QCOMPARE(fake().core().requests("POST", "api/user/auth/refresh").back().request.cookie("new_api_refresh"), rotated);

        // With the cookie gone the refresh has nothing to identify it, so the service's refusal
        // arrives as an unauthorized error.
        ServiceCookieJar::shared().removeAll(refreshCookieName);
        const auto refused = accountErrorOf([&] { refresh(); });
        QVERIFY(refused);
        QCOMPARE(refused->kind(), AccountError::Kind::unauthorized);
    }

    void otherClientsNeverSeeTheCookie()
    {
        await(authenticate(QStringLiteral("api/user/login"), credentialsBody(QStringLiteral("alice"), QStringLiteral("pass word "))));
        // This goes through the fixture's own client. The sign-in just before has filled the jar,
        // so the missing Cookie header shows that the jar is not shared with other clients, and
        // the service answers 401.
        m_service->call("POST", "api/user/auth/refresh");
        QVERIFY(!fake().core().log().back().request.header("Cookie"));
        QCOMPARE(fake().core().log().back().status, 401);
    }

    void signOutDropsTheCookie()
    {
        const SignInAnswer answer = await(authenticate(QStringLiteral("api/user/login"),
                                                       credentialsBody(QStringLiteral("alice"), QStringLiteral("pass word "))));
        await(request({.path = QStringLiteral("api/user/auth/logout"), .method = QByteArray("POST"),
                       .token = answer.accessToken, .rawBody = QByteArray()}));
        // The last log entry is the sign-out itself: the cookie was still in the jar when the
        // request left and is dropped only on the answer.
        QVERIFY(fake().core().log().back().request.cookie("new_api_refresh"));
        // The answer's expired Set-Cookie deletes it from the jar; the service revoked it anyway.
        QVERIFY(!ServiceCookieJar::shared().value(refreshCookieName, refreshURL()));
        QVERIFY(!fake().account().isTokenValid(answer.accessToken.toStdString()));
    }

    void secureCookiesOnlyOverHttps()
    {
        ServiceCookieJar jar;
        // The cookie names no Domain, so it belongs to exactly the host that set it. The two URL
        // copies below change one part each, first the scheme and then the host, and either change
        // is enough to withhold it.
        jar.storeFromAnswer({"new_api_refresh=abc; Path=/api/user/auth; Secure; HttpOnly"}, refreshURL());
        QCOMPARE(jar.cookieHeaderFor(refreshURL()), QByteArray("new_api_refresh=abc"));
        QUrl plain = refreshURL();
        plain.setScheme(QStringLiteral("http"));
        QVERIFY(jar.cookieHeaderFor(plain).isEmpty());
        QUrl otherHost = refreshURL();
        otherHost.setHost(QStringLiteral("localhost"));
        QVERIFY(jar.cookieHeaderFor(otherHost).isEmpty());
        // A cookie for another domain is refused outright.
        jar.storeFromAnswer({"evil=1; Domain=example.com; Path=/"}, refreshURL());
        QVERIFY(!jar.value("evil", refreshURL()));
    }

    void noSecretInAnyLog()
    {
        s_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        // Makes the first authorized call after the sign-in fail, so the log also covers an error
        // path that handles the token.
        fake().account().failNextAuthorized(1);
        SignInAnswer answer;
        try {
            answer = await(authenticate(QStringLiteral("api/user/login"),
                                        credentialsBody(QStringLiteral("alice"), QStringLiteral("pass word "))));
            accountErrorOf([&] { await(request({.path = QStringLiteral("api/user/self"), .token = answer.accessToken})); });
            refresh();
            fake().core().addRule(ServiceRule::on("GET", "api/user/self").once().answer(FakeReply::text("").dropped()));
            accountErrorOf([&] { await(request({.path = QStringLiteral("api/user/self"), .token = answer.accessToken})); });
        } catch (...) {
            // The handler must be put back on this path as well, or later tests would go on
            // writing into s_messages.
            qInstallMessageHandler(previous);
            throw;
        }
        qInstallMessageHandler(previous);
        QVERIFY(!s_messages.isEmpty()); // the dropped answer was logged
        // The password is listed without its trailing space, so it is found whether a message
        // holds it trimmed or whole. The first and last issued cookies are the sign-in's and the
        // one the refresh rotated in.
        const QStringList secrets{answer.accessToken, QStringLiteral("pass word"),
                                  QString::fromStdString(fake().account().issuedCookies().front()),
                                  QString::fromStdString(fake().account().issuedCookies().back())};
        for (const QString &message : std::as_const(s_messages))
            for (const QString &secret : secrets)
                QVERIFY2(!message.contains(secret), qPrintable(message));
    }
};

HALVERN_TEST(ServiceCookieTest)
#include "ServiceCookieTest.moc"
