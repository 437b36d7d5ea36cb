/*
 * Tests Google sign-in from its parts up to the whole: reading the provider from the status,
 * building the authorization address, judging a callback, serving the loopback receiver, and full
 * sign-ins in which a headless browser walks the redirects. One fake service lives as long as the
 * class, while each test row gets a new world and a new loopback port that both the app side and
 * the fake are told about. Outcomes are reduced to the words "ok", "cancelled" and "failed" so
 * that rows can compare them. Whole sign-ins need the browser installed first, because the sign-in
 * reaches it through the URL opener. Raw socket clients run on threads of their own, since the
 * receiver answers from the test thread's event loop.
 */
#include "BrowserLeg.h"
#include "SessionTestSupport.h"
#include "TestRegistry.h"

#include "account/signin/GoogleSignIn.h"
#include "account/signin/GoogleWebAuth.h"
#include "account/signin/WebAuthSession.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/i18n/Localization.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;

Q_DECLARE_METATYPE(std::optional<AccountService::OAuthProvider>)

namespace {

// Listening on port 0 makes the system choose an unused port. The probe closes on return, which
// leaves that port for the receiver to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Looked up again at each call, so the comparison uses the text of the language in force at that
// moment.
const AccountError googleFailed()
{
    return AccountError::message(localized(QStringLiteral("welcome.google.failed")));
}

// What one attempt ended with, as the screens tell outcomes apart.
QString outcomeOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const GoogleWebAuth::Cancelled &) {
        return QStringLiteral("cancelled");
    } catch (const AccountError &error) {
        // Another AccountError gives its own text, so a failed comparison shows which error came
        // instead. Exceptions of other types pass through to the test runner.
        return error == googleFailed() ? QStringLiteral("failed") : error.localizedDescription();
    }
    return QStringLiteral("ok");
}

// A raw GET to the loopback receiver; the status line's code, or 0 when nobody listens.
int rawGet(quint16 port, const QByteArray &target, QByteArray *body = nullptr)
{
    // All socket calls here block. Called on the test thread, they would stop the event loop that
    // the receiver needs to answer, so callers use a second thread.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return 0;
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    // The wait ends when the receiver closes the connection or after 3 s without data, so the loop
    // gathers an answer that arrives in several pieces.
    while (socket.waitForReadyRead(3000))
        answer += socket.readAll();
    answer += socket.readAll();
    // The body starts after the blank line, whose four characters are skipped.
    if (body)
        *body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    // "HTTP/1.1 404 Not Found" split at spaces has "404" at index 1. An empty answer has no such
    // item and gives 0, the same as a refused connection.
    return answer.split(' ').value(1).toInt();
}

} // namespace

// Google sign-in against the fake: the provider in the status, the authorization address, the
// loopback receiver and its callback rules, and whole sign-ins through a headless browser.
class GoogleSignInTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Declared after m_service, so it is destroyed before the fake it was built on.
    std::unique_ptr<test::AdoptingWorld> m_world;
    // The port the app's receiver binds and the fake's redirect points to. The two must agree or
    // the browser's last hop finds nobody.
    quint16 m_port = 0;
    ServiceFake &fake() { return *m_service->fake; }
    AccountStore &store() { return m_world->store(); }

    // Runs a whole sign-in and returns when it has ended, so a test can check the browser, the
    // fake and the store right after. The world's session is used, so init must have run.
    QString signInOutcome()
    {
        return outcomeOf([this] { await(m_world->session().signInWithGoogle()); });
    }

private slots:
    // Started once for all tests; the world built on it is what changes from row to row.
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        // Qt Test calls init before each data row, not just before each function, so rows of one
        // table do not share an account.
        m_world = std::make_unique<test::AdoptingWorld>(fake());
        m_port = freePort();
        GoogleWebAuth::setCallbackPort(m_port);
        // Long enough for a normal round trip. Setting it here also undoes the 300 ms that
        // browserTrouble leaves behind.
        GoogleWebAuth::setBrowserTimeout(std::chrono::seconds(20));
        fake().web().setCallbackPort(m_port);
        // Sign-in is possible by default; a test that wants no provider takes it away again
        // afterwards.
        fake().oauth().enableGoogle();
    }
    // Runs after a failed row as well, so the old world is gone before init builds the next.
    void cleanup() { m_world.reset(); }

    void providerFromStatus_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("clientID"); // empty: no provider
        QTest::addColumn<QString>("scopes");
        // Spliced into the entries so that a row fails or passes because of the one field it
        // varies, not for want of an endpoint.
        const QByteArray endpoint = R"("authorization_endpoint":"https://accounts.example/auth")";
        QTest::newRow("no list") << QByteArray("{}") << QString() << QString();
        QTest::newRow("not an array") << QByteArray(R"({"custom_oauth_providers":{}})") << QString() << QString();
        QTest::newRow("other slug only") << QByteArray(R"({"custom_oauth_providers":[{"slug":"github","client_id":"g",)" + endpoint + "}]}")
                                         << QString() << QString();
        // The slug is compared with case, so "Google" does not count as "google".
        QTest::newRow("Google, case differs") << QByteArray(R"({"custom_oauth_providers":[{"slug":"Google","client_id":"g",)" + endpoint + "}]}")
                                              << QString() << QString();
        QTest::newRow("missing scopes") << QByteArray(R"({"custom_oauth_providers":[{"slug":"google","client_id":"c1",)" + endpoint + "}]}")
                                        << "c1" << "openid profile email";
        // Empty scopes count as missing and get the same default, so the request does not go out
        // with an empty scope.
        QTest::newRow("empty scopes") << QByteArray(R"({"custom_oauth_providers":[{"slug":"google","client_id":"c1","scopes":"",)" + endpoint + "}]}")
                                      << "c1" << "openid profile email";
        QTest::newRow("own scopes") << QByteArray(R"({"custom_oauth_providers":[{"slug":"google","client_id":"c1","scopes":"openid",)" + endpoint + "}]}")
                                    << "c1" << "openid";
        // The search stops at the first entry with the slug "google". Its empty client means no
        // provider at all, and the usable "c2" behind it is not tried.
        QTest::newRow("first google decides, empty client") << QByteArray(R"({"custom_oauth_providers":[{"slug":"google","client_id":"",)" + endpoint
                                                                          + R"(},{"slug":"google","client_id":"c2",)" + endpoint + "}]}")
                                                            << QString() << QString();
        QTest::newRow("slug missing is passed over") << QByteArray(R"({"custom_oauth_providers":[{"client_id":"x"},{"slug":"google","client_id":"c3",)" + endpoint + "}]}")
                                                     << "c3" << "openid profile email";
        // Unlike an object without a slug, which is passed over, an entry that is no object spoils
        // the whole list: "c3" is not found although its entry is complete.
        QTest::newRow("entry not an object") << QByteArray(R"({"custom_oauth_providers":[1,{"slug":"google","client_id":"c3",)" + endpoint + "}]}")
                                             << QString() << QString();
        QTest::newRow("endpoint not a string") << QByteArray(R"({"custom_oauth_providers":[{"slug":"google","client_id":"c","authorization_endpoint":5}]})")
                                               << QString() << QString();
    }
    void providerFromStatus()
    {
        QFETCH(QByteArray, status);
        QFETCH(QString, clientID);
        QFETCH(QString, scopes);
        const auto provider = AccountService::googleProviderFromStatus(nlohmann::json::parse(status.toStdString()));
        // An empty clientID in the row stands for "no provider", so this line checks both
        // directions and the field checks run only when there is one.
        QCOMPARE(provider.has_value(), !clientID.isEmpty());
        if (provider) {
            QCOMPARE(provider->clientID, clientID);
            QCOMPARE(provider->scopes, scopes);
            QCOMPARE(provider->authorizationEndpoint, QUrl("https://accounts.example/auth"));
        }
    }

    // The endpoint's own items first, then the six in order; a base ending in "/" gives one
    // "/" before the redirect path; "+" and "&" in values arrive as typed.
    void authorizationURL()
    {
        // The endpoint already has a query, and the client and state hold "+" and "&", which
        // change meaning in a query unless they are escaped.
        const AccountService::OAuthProvider provider{"client+1", QUrl("https://accounts.example/auth?hd=example.com&x=1"),
                                                     "openid email"};
        const auto url = AccountService::googleAuthorizationURL(provider, "flow+a&b", QUrl("https://svc.example/"));
        QVERIFY(url);
        const AccountService::QueryItems items = AccountService::queryItemsOf(*url);
        QStringList names;
        for (const auto &[name, value] : items)
            names << name;
        // Comparing the whole list catches a lost, doubled or moved item, which looking up single
        // names would miss.
        QCOMPARE(names, QStringList({"hd", "x", "client_id", "redirect_uri", "response_type", "scope", "state", "prompt"}));
        QCOMPARE(AccountService::queryValue("redirect_uri", items), QString("https://svc.example/oauth/google"));
        QCOMPARE(AccountService::queryValue("client_id", items), QString("client+1"));
        QCOMPARE(AccountService::queryValue("state", items), QString("flow+a&b"));
        QCOMPARE(AccountService::queryValue("prompt", items), QString("select_account"));
        // Checks the encoded text as well as the decoded values: a bare "&" would end the state at
        // "flow+a", and a bare "+" is read as a space by form decoders.
        QVERIFY(url->toString(QUrl::FullyEncoded).contains("state=flow%2Ba%26b"));
        // A base without the final "/" must give the same address as the base with it, since the
        // redirect has to match in both cases.
        QCOMPARE(AccountService::googleRedirectAddress(QUrl("https://svc.example")), QString("https://svc.example/oauth/google"));
    }

    void callbackRules_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("code and state") << "code=c1&state=flow-1" << "ok";
        // The code and state are valid here, so only the error item can cause this outcome. It
        // counts as the user's own refusal, not as a fault.
        QTest::newRow("error wins over a code") << "code=c1&state=flow-1&error=access_denied" << "cancelled";
        QTest::newRow("empty error is no error") << "error=&code=c1&state=flow-1" << "ok";
        QTest::newRow("no code") << "state=flow-1" << "failed";
        QTest::newRow("empty state") << "code=c1&state=" << "failed";
        QTest::newRow("foreign state") << "code=c1&state=flow-2" << "failed";
        // The matching state comes second and does not help; otherwise a callback could carry a
        // wrong state and still pass by adding the right one.
        QTest::newRow("first state decides") << "code=c1&state=flow-2&state=flow-1" << "failed";
        QTest::newRow("no query") << "" << "failed";
    }
    void callbackRules()
    {
        QFETCH(QString, query);
        QFETCH(QString, outcome);
        QUrl callback("http://127.0.0.1:1/oauth/google");
        // In the empty row the address gets no query at all, not even a lone "?".
        if (!query.isEmpty())
            callback.setQuery(query);
        // The expected state is "flow-1" in each row, so the rows differ only in what the callback
        // brings.
        QCOMPARE(outcomeOf([&] { GoogleWebAuth::readCallback(callback, "flow-1"); }), outcome);
    }

    // The receiver answers 404 off its path, takes the first callback with a page that shows
    // none of it, and then listens no more.
    void receiverTakesOneCallback()
    {
        WebAuthSession receiver("/oauth/google");
        // Port 0 lets the system choose, so the real number can be read only after listen has
        // succeeded.
        QVERIFY(receiver.listen(0));
        const quint16 port = receiver.port();
        std::optional<QUrl> received;
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine. It
        // must stay a named local, because a temporary would be gone by the time the coroutine
        // resumes.
        auto wait = [&]() -> QCoro::Task<> { received = co_await receiver.waitForCallback(std::chrono::seconds(20), {}); };
        auto task = wait();
        QByteArray page;
        int status = 0;
        int offPath = 0;
        int nearPath = 0;
        QThread *client = QThread::create([&] {
            // The two wrong paths go first: they must not use up the single callback.
            // "/oauth/googlex" shows that the path is matched whole and not as a prefix.
            offPath = rawGet(port, "/favicon.ico");
            nearPath = rawGet(port, "/oauth/googlex?code=1");
            status = rawGet(port, "/oauth/google?code=secret-code&state=s1", &page);
        });
        client->start();
        // The QTRY macros run the event loop while they wait, and this is what lets the receiver
        // serve the client thread.
        QTRY_VERIFY_WITH_TIMEOUT(client->isFinished(), 15000);
        delete client;
        // The client may have its page before the waiting coroutine has resumed, so the callback
        // gets a wait of its own.
        QTRY_VERIFY(received.has_value());
        QCOMPARE(offPath, 404);
        QCOMPARE(nearPath, 404);
        QCOMPARE(status, 200);
        // The code is a credential, so the page must not repeat it to the browser.
        QVERIFY(!page.contains("secret-code"));
        QCOMPARE(received->path(), QString("/oauth/google"));
        QCOMPARE(AccountService::queryValue("code", AccountService::queryItemsOf(*received)), QString("secret-code"));
        // A second callback finds nobody listening.
        QThread *again = QThread::create([&] { status = rawGet(port, "/oauth/google?code=2&state=s1"); });
        again->start();
        QTRY_VERIFY_WITH_TIMEOUT(again->isFinished(), 15000);
        delete again;
        // 0 and not 404: the port itself is closed, so the connection is refused before any
        // request is read.
        QCOMPARE(status, 0);
    }

    // A request head past the limit is refused rather than read on without end.
    void receiverRefusesAnOversizedHead()
    {
        WebAuthSession receiver("/oauth/google");
        QVERIFY(receiver.listen(0));
        const quint16 port = receiver.port();
        int status = 0;
        // The padding alone is ten bytes over the limit, before the request line and Host are
        // counted. The path is the right one, so a 404 cannot hide the result.
        QThread *client = QThread::create([&] {
            status = rawGet(port, "/oauth/google?pad=" + QByteArray(WebAuthSession::maxHeadBytes + 10, 'x'));
        });
        client->start();
        QTRY_VERIFY_WITH_TIMEOUT(client->isFinished(), 15000);
        delete client;
        QCOMPARE(status, 431);
    }

    // Google end to end: the browser passes the fake's authorization page and the service's
    // redirect page on to the receiver; the account lands in its own space with its key.
    void signInEndToEnd()
    {
        // Must exist before the sign-in starts, since its constructor installs the opener; its
        // destructor takes the opener out again at the end of the test.
        test::BrowserLeg browser;
        QCOMPARE(signInOutcome(), QString("ok"));
        QVERIFY(store().isSignedIn());
        QCOMPARE(store().usernameText(), QString("social-user"));
        QVERIFY(store().currentSpace() != QStringLiteral("local"));
        QVERIFY(store().builtInProvider(*m_world->container->mainContext()));
        // One attempt asks for exactly one state, and asks for it as a login with Google.
        QCOMPARE(fake().oauth().stateBodies().size(), size_t(1));
        QCOMPARE(fake().oauth().stateBodies().front(), nlohmann::json({{"provider", "google"}, {"intent", "login"}}));
        QCOMPARE(browser.state().opened.size(), 1);
        // Two redirects come from the fake's pages and the final 200 from the app's loopback
        // receiver; the port check below confirms where the last hop went.
        QCOMPARE(browser.state().statuses, QList<int>({302, 302, 200}));
        QCOMPARE(browser.state().hops.last().port(), m_port);
        const auto exchanges = fake().core().requests("GET", "api/oauth/google");
        QCOMPARE(exchanges.size(), size_t(1));
        // A missing state becomes an empty text, so the comparison fails with a readable message
        // instead of an exception.
        QCOMPARE(QString::fromStdString(exchanges.front().request.queryItem("state").value_or("")), QString("flow-1"));
    }

    // An answer without a name takes the profile's.
    void nameFromProfile()
    {
        test::BrowserLeg browser;
        fake().oauth().setAnswerWithoutName(true);
        QCOMPARE(signInOutcome(), QString("ok"));
        QCOMPARE(store().usernameText(), QString("social-user"));
        // The ordinary sign-in ends with the same name, so the name alone would not show where it
        // came from; the profile request does.
        QCOMPARE(fake().core().requests("GET", "api/user/self").empty(), false);
    }

    void pageOutcomes_data()
    {
        // The enum travels as an int, which Qt Test can store without a registered metatype, and
        // is cast back in the test.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("access denied") << int(OAuthModule::GoogleOutcome::accessDenied) << "cancelled";
        QTest::newRow("missing code") << int(OAuthModule::GoogleOutcome::missingCode) << "failed";
        QTest::newRow("empty state") << int(OAuthModule::GoogleOutcome::emptyState) << "failed";
        QTest::newRow("wrong state") << int(OAuthModule::GoogleOutcome::wrongState) << "failed";
    }
    // None of these reaches the exchange, and the account stays signed out.
    void pageOutcomes()
    {
        QFETCH(int, outcome);
        QFETCH(QString, expected);
        test::BrowserLeg browser;
        fake().oauth().setGoogleOutcome(OAuthModule::GoogleOutcome(outcome));
        QCOMPARE(signInOutcome(), expected);
        QVERIFY(fake().core().requests("GET", "api/oauth/google").empty());
        QVERIFY(!store().isSignedIn());
    }

    void noProviderAsksForNoState()
    {
        // Overwrites the provider list that init has just enabled.
        fake().account().setStatusKey("custom_oauth_providers", nlohmann::json::array());
        test::BrowserLeg browser;
        QCOMPARE(signInOutcome(), QString("failed"));
        // The provider is settled before anything else: without one, neither a state is requested
        // nor a page opened.
        QVERIFY(fake().oauth().stateBodies().empty());
        QVERIFY(browser.state().opened.isEmpty());
    }

    // A taken port, a browser that cannot start and one that never comes back all fail.
    void browserTrouble_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::newRow("port taken") << "port";
        QTest::newRow("no browser") << "refuse";
        QTest::newRow("never returns") << "stay";
    }
    void browserTrouble()
    {
        QFETCH(QString, trouble);
        test::BrowserLeg browser;
        QTcpServer squatter;
        // Takes the port before the sign-in can bind it. The squatter lives to the end of the
        // function, so the port stays taken during the whole attempt.
        if (trouble == "port")
            QVERIFY(squatter.listen(QHostAddress::LocalHost, m_port));
        browser.state().refuse = trouble == "refuse";
        browser.state().stay = trouble == "stay";
        // The row whose browser never returns ends by this timeout, so it is kept short.
        GoogleWebAuth::setBrowserTimeout(std::chrono::milliseconds(300));
        QCOMPARE(signInOutcome(), QString("failed"));
        // A refusing browser returns before it records the address, and with the port taken the
        // attempt ends before the opener is called. Only the "stay" row leaves one opened page.
        QCOMPARE(browser.state().opened.size(), trouble == "stay" ? 1 : 0);
        QVERIFY(fake().core().requests("GET", "api/oauth/google").empty());
    }

    // The user's cancel while the browser is out: a failure within 1.5 s of opening it (the page
    // most likely never showed), a cancellation after.
    void cancelWhileBrowserOut_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("at once") << 200 << "failed";
        // 1499 and 1500 ms fix the boundary: at exactly 1.5 s the cancel already counts as the
        // user's.
        QTest::newRow("just before 1.5 s") << 1499 << "failed";
        QTest::newRow("at 1.5 s") << 1500 << "cancelled";
        QTest::newRow("later") << 60000 << "cancelled";
    }
    void cancelWhileBrowserOut()
    {
        QFETCH(int, afterMs);
        QFETCH(QString, expected);
        test::BrowserLeg browser;
        // With no callback on its way, the cancel is the only thing that can end the attempt.
        browser.state().stay = true;
        // A clock moved by hand hits the boundary to the millisecond and makes the 60 s row
        // instant.
        ManualTime time(1000);
        GoogleWebAuth web(time);
        const AccountService::OAuthProvider provider{"c", fake().url(OAuthModule::authorizePath), "openid"};
        CancelToken cancel;
        auto task = web.authorize(provider, "flow-9", cancel);
        // The 1.5 s count from the opening of the browser, so the clock may move only after the
        // page has been opened; time passed earlier would not count.
        QTRY_COMPARE(browser.state().opened.size(), 1);
        time.advance(std::chrono::milliseconds(afterMs));
        cancel.cancel();
        QCOMPARE(outcomeOf([&] { await(task); }), expected);
    }

    // The exchange encodes strictly: a "+" reaches the service as a plus.
    void exchangeEncodesStrictly()
    {
        // The made-up code makes the exchange throw. What matters here is the request it left in
        // the fake's log.
        QVERIFY_THROWS_EXCEPTION(AccountError, await(AccountService::exchangeGoogleCode("a+b c", "s+t")));
        const auto exchanges = fake().core().requests("GET", "api/oauth/google");
        QCOMPARE(exchanges.size(), size_t(1));
        // The raw target is checked because "+" must leave as %2B and the space as %20; a plain
        // "+" could be decoded as a space.
        QVERIFY(QByteArray::fromStdString(exchanges.front().request.target).contains("code=a%2Bb%20c&state=s%2Bt"));
        QCOMPARE(exchanges.front().request.queryItem("code"), std::optional<std::string>("a+b c"));
    }

    void stateWithoutToken()
    {
        // The envelope is well formed and only the token is empty. That must end as a failure,
        // since a callback's state could not be matched against an empty one.
        fake().core().addRule(ServiceRule::on("POST", "api/oauth/state").answer(ServiceReplies::envelope({{"flow_token", ""}})));
        QCOMPARE(outcomeOf([] { await(AccountService::requestOAuthState()); }), QString("failed"));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its generated moc code has to be included below
// it.
HALVERN_TEST(GoogleSignInTest)
#include "GoogleSignInTest.moc"
