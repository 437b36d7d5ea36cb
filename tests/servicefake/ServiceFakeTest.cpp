/*
 * Sends requests to the service fake through the fixture and checks the status, headers and JSON
 * of the answers, then often asks the fake itself what it logged or stored. One fixture lives for
 * the whole class, and init resets the fake and adds the same user before each test, so each test
 * starts from the same account. Tests set switches or scripts on the fake's modules first and then
 * make the calls these affect, often in a fixed order, because several of them count calls. Tokens
 * and cookies are passed along by hand from one answer to the next request.
 */
#include "ServiceFakeFixture.h"
#include "TestRegistry.h"

#include <QUrlQuery>
#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::ServiceFakeFixture;
using Rotation = AccountModule::Rotation;
using Outcome = AccountModule::RefreshOutcome;

// Makes the enums known to Qt's meta-type system for use as test data columns. The declarations
// have to stand outside any namespace and before the first such use.
Q_DECLARE_METATYPE(AccountModule::Rotation)
Q_DECLARE_METATYPE(AccountModule::RefreshOutcome)

namespace {

// Must match the name and password that init gives the user.
const QByteArray loginBody = R"({"username":"alice","password":"secret-pw"})";

HttpHeaders jsonHeaders()
{
    return {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
}

// Serves for sign-in tokens and for model keys alike, since both travel in the same header.
HttpHeaders bearer(const QString &token)
{
    return {{"Authorization", "Bearer " + token.toUtf8()}};
}

// A client sends back only the name and value of a cookie, never its attributes.
HttpHeaders cookie(const QByteArray &value)
{
    return {{"Cookie", "new_api_refresh=" + value}};
}

} // namespace

// The account world of the fake as a client meets it: sign-in, tokens, the refresh cookie and
// its rotation, the 401 switches, sign-out.
class ServiceFakeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceFakeFixture> m_service;
    // Usable only once initTestCase has made the fixture.
    ServiceFake &fake() { return *m_service->fake; }

    // The two halves of a sign-in: the token goes with ordinary calls, the cookie with refresh and
    // sign-out.
    struct Session {
        QString token;
        QByteArray cookie;
    };
    // Makes no check of its own, so tests that call it rely on the user from init. An answer whose
    // data has no token gives an empty one.
    Session signIn()
    {
        const HttpResponse answer = m_service->call("POST", "api/user/login", jsonHeaders(), loginBody);
        const auto json = ServiceFakeFixture::json(answer);
        return {QString::fromStdString(json["data"].value("access_token", "")), ServiceFakeFixture::refreshCookie(answer)};
    }
    // Probes whether a token is accepted: 200 if so, 401 if not. Each probe is an authorized call,
    // so it uses up one of the failures set with failNextAuthorized.
    int selfStatus(const QString &token) { return m_service->call("GET", "api/user/self", bearer(token)).status; }

private slots:
    void initTestCase() { m_service = std::make_unique<ServiceFakeFixture>(); }

    void init()
    {
        // The reset comes first, so that the user is added to a clean fake. The balance of 750000
        // is the figure that the price test counts down from.
        fake().reset();
        fake().addUser("alice", "secret-pw", 750000);
    }

    void signInSetsTheRefreshCookieAndRefreshNeedsIt()
    {
        // Calls the route directly and not through signIn, because the whole answer is examined
        // here, headers included.
        const HttpResponse answer = m_service->call("POST", "api/user/login", jsonHeaders(), loginBody);
        QCOMPARE(answer.status, 200);
        const auto data = ServiceFakeFixture::json(answer)["data"];
        QCOMPARE(data["user"]["username"], "alice");
        QVERIFY(data["user"]["id"].is_number_integer());
        QCOMPARE(data["deletion_cancelled"], false);
        const QList<QByteArray> setCookie = answer.headers.values("Set-Cookie");
        QCOMPARE(setCookie.size(), 1);
        // The path covers the refresh and logout routes, so a client that honours it sends the
        // cookie to those and not to ordinary calls.
        QVERIFY(setCookie[0].endsWith("; Path=/api/user/auth; Secure; HttpOnly"));
        // Without a Domain attribute, a cookie belongs to the very host that set it and is not
        // sent to subdomains.
        QVERIFY(!setCookie[0].contains("Domain"));

        const QString token = QString::fromStdString(data["access_token"].get<std::string>());
        QCOMPARE(selfStatus(token), 200);

        const QByteArray value = ServiceFakeFixture::refreshCookie(answer);
        const HttpResponse refreshed = m_service->call("POST", "api/user/auth/refresh", cookie(value));
        QCOMPARE(refreshed.status, 200);
        const QString renewed = QString::fromStdString(ServiceFakeFixture::json(refreshed)["data"].value("access_token", ""));
        // A refresh must give a new token and not repeat the old one.
        QVERIFY(!renewed.isEmpty() && renewed != token);
        QCOMPARE(selfStatus(renewed), 200);

        // With no cookie at all the refresh is refused, which makes the cookie the proof of the
        // session.
        const HttpResponse refused = m_service->call("POST", "api/user/auth/refresh");
        QCOMPARE(refused.status, 401);
        QCOMPARE(ServiceFakeFixture::json(refused)["success"], false);

        // The log keeps what came: the refresh carried the cookie, no body and no Content-Type.
        const auto refreshes = fake().core().requests("POST", "api/user/auth/refresh");
        // Both calls are logged in the order they came, the refused one as well: the first with
        // the cookie, the second without.
        QCOMPARE(refreshes.size(), size_t(2));
        QCOMPARE(refreshes[0].request.cookie("new_api_refresh"), value.toStdString());
        QVERIFY(refreshes[0].request.body.empty());
        QVERIFY(!refreshes[0].request.header("Content-Type"));
        QVERIFY(!refreshes[1].request.cookie("new_api_refresh"));
        QCOMPARE(refreshes[1].status, 401);
    }

    void wrongPasswordAndSecondFactor()
    {
        const HttpResponse wrong =
            m_service->call("POST", "api/user/login", jsonHeaders(), R"({"username":"alice","password":"nope"})");
        // A refused password is told by the success flag in the body, and no cookie may come with
        // it.
        QCOMPARE(ServiceFakeFixture::json(wrong)["success"], false);
        QVERIFY(wrong.headers.values("Set-Cookie").isEmpty());

        // With a second factor the right password still answers with success, but holds no access
        // token. A client has to look for the token and not only at the flag.
        fake().account().updateUser(fake().account().userNamed("alice")->id, [](ServiceUser &u) { u.twoFactor = true; });
        const auto data = ServiceFakeFixture::json(m_service->call("POST", "api/user/login", jsonHeaders(), loginBody));
        QCOMPARE(data["success"], true);
        QVERIFY(!data["data"].contains("access_token"));
    }

    void unauthorizedSwitches()
    {
        const Session session = signIn();
        // A countdown of failures that leaves the token itself valid: two calls get 401 and the
        // third passes.
        fake().account().failNextAuthorized(2);
        QCOMPARE(selfStatus(session.token), 401);
        QCOMPARE(selfStatus(session.token), 401);
        QCOMPARE(selfStatus(session.token), 200);

        fake().account().setAlwaysUnauthorized(true);
        // Several rounds show that this switch does not wear off like the countdown. It holds
        // until it is turned off.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(selfStatus(session.token), 401);
        fake().account().setAlwaysUnauthorized(false);
        QCOMPARE(selfStatus(session.token), 200);

        // This ends one token for good, unlike the switches above: the second call is refused as
        // well, now with its body checked.
        fake().account().expireToken(session.token.toStdString());
        QCOMPARE(selfStatus(session.token), 401);
        const auto refusal = ServiceFakeFixture::json(m_service->call("GET", "api/user/self", bearer(session.token)));
        QCOMPARE(refusal["success"], false);
        QCOMPARE(selfStatus(QStringLiteral("made-up")), 401);
    }

    void rotation_data()
    {
        QTest::addColumn<Rotation>("rotation");
        QTest::addColumn<int>("graceUses");
        QTest::addColumn<bool>("newCookie");
        QTest::addColumn<QList<int>>("reuses"); // statuses of refreshes with the first cookie again
        // Without rotation no new cookie is sent, and the first one goes on working.
        QTest::newRow("none") << Rotation::none << 0 << false << QList<int>{200, 200, 200};
        // The first refresh issues a new cookie, after which the old one passes two more times and
        // is refused on the third.
        QTest::newRow("grace of two uses") << Rotation::grace << 2 << true << QList<int>{200, 200, 401};
        // The old cookie is refused at its first reuse.
        QTest::newRow("strict") << Rotation::strict << 0 << true << QList<int>{401};
    }
    void rotation()
    {
        QFETCH(Rotation, rotation);
        QFETCH(int, graceUses);
        QFETCH(bool, newCookie);
        QFETCH(QList<int>, reuses);
        // Set before signing in, so the cookie is issued and used under one and the same mode.
        fake().account().setRotation(rotation, graceUses);
        const Session session = signIn();
        // This is the refresh that may replace the cookie, and it does not count among the reuses
        // below.
        const HttpResponse first = m_service->call("POST", "api/user/auth/refresh", cookie(session.cookie));
        QCOMPARE(first.status, 200);
        const QByteArray rotated = ServiceFakeFixture::refreshCookie(first);
        // The helper gives an empty value when the answer sets no cookie.
        QCOMPARE(!rotated.isEmpty(), newCookie);
        for (int status : reuses)
            QCOMPARE(m_service->call("POST", "api/user/auth/refresh", cookie(session.cookie)).status, status);
        // Runs after the old cookie was used again, and in two rows refused, so it also shows that
        // such reuse does not end the session of the new cookie.
        if (newCookie)
            QCOMPARE(m_service->call("POST", "api/user/auth/refresh", cookie(rotated)).status, 200);
    }

    void refreshOutcomes_data()
    {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("setsCookie");
        QTest::newRow("refused with 401") << Outcome::refuse401 << 401 << false << false << false;
        QTest::newRow("refused with 500") << Outcome::refuse500 << 500 << false << false << false;
        // A success without a token brings no cookie either, whereas the next row has the token
        // and lacks only the cookie.
        QTest::newRow("success without token") << Outcome::withoutToken << 200 << true << false << false;
        QTest::newRow("success without cookie") << Outcome::withoutCookie << 200 << true << true << false;
        QTest::newRow("normal") << Outcome::normal << 200 << true << true << true;
    }
    void refreshOutcomes()
    {
        QFETCH(Outcome, outcome);
        QFETCH(int, status);
        QFETCH(bool, success);
        QFETCH(bool, token);
        QFETCH(bool, setsCookie);
        const Session session = signIn();
        // Set after signing in, so the refresh starts from the cookie of a normal sign-in.
        fake().account().setRefreshOutcome(outcome);
        const HttpResponse answer = m_service->call("POST", "api/user/auth/refresh", cookie(session.cookie));
        QCOMPARE(answer.status, status);
        const auto json = ServiceFakeFixture::json(answer);
        QCOMPARE(json["success"].get<bool>(), success);
        // The presence of data is tested first, because reading a missing key of a constant JSON
        // object is undefined, and refusals may come without it.
        QCOMPARE(json.contains("data") && json["data"].contains("access_token"), token);
        QCOMPARE(!ServiceFakeFixture::refreshCookie(answer).isEmpty(), setsCookie);
    }

    void logoutRevokesTokenAndCookie()
    {
        const Session session = signIn();
        // Signing out sends both halves of the session, token and cookie, in one request.
        HttpHeaders headers = bearer(session.token);
        headers.add("Cookie", "new_api_refresh=" + session.cookie);
        QCOMPARE(m_service->call("POST", "api/user/auth/logout", headers).status, 200);
        // Both halves must be dead afterwards. If the cookie still worked, a refresh would bring
        // the session back.
        QCOMPARE(selfStatus(session.token), 401);
        QCOMPARE(m_service->call("POST", "api/user/auth/refresh", cookie(session.cookie)).status, 401);
        const auto logouts = fake().core().requests("POST", "api/user/auth/logout");
        QCOMPARE(logouts.size(), size_t(1));
        QCOMPARE(logouts[0].request.cookie("new_api_refresh"), session.cookie.toStdString());
    }

    void deletionIsCancelledBySigningIn()
    {
        const Session session = signIn();
        HttpHeaders headers = bearer(session.token);
        headers.add("Content-Type", "application/json");
        // The confirmation must be the string "true". The boolean is refused, and the same request
        // with the string is accepted.
        QCOMPARE(ServiceFakeFixture::json(m_service->call("POST", "api/user/self/deletion", headers, R"({"confirm":true})"))["success"],
                 false);
        QCOMPARE(ServiceFakeFixture::json(m_service->call("POST", "api/user/self/deletion", headers, R"({"confirm":"true"})"))["success"],
                 true);
        // Signing in withdraws the pending deletion and says so once. The third sign-in finds
        // nothing left to cancel and answers false.
        const auto again = ServiceFakeFixture::json(m_service->call("POST", "api/user/login", jsonHeaders(), loginBody));
        QCOMPARE(again["data"]["deletion_cancelled"], true);
        const auto third = ServiceFakeFixture::json(m_service->call("POST", "api/user/login", jsonHeaders(), loginBody));
        QCOMPARE(third["data"]["deletion_cancelled"], false);
    }

    void keysAndAvatar()
    {
        const Session session = signIn();
        const auto self = ServiceFakeFixture::json(m_service->call("GET", "api/user/self", bearer(session.token)))["data"];
        // The account names its default key by id, and the first entry of the key list must be
        // that same key.
        const int64_t keyId = self["default_token_id"].get<int64_t>();
        const auto list = ServiceFakeFixture::json(m_service->call("GET", "api/token/?p=1&size=100", bearer(session.token)));
        QCOMPARE(list["data"]["items"][0]["id"].get<int64_t>(), keyId);
        QCOMPARE(list["data"]["items"][0]["is_default"], true);
        const QString route = QStringLiteral("api/token/%1/key").arg(keyId);
        const auto key = ServiceFakeFixture::json(m_service->call("POST", route, bearer(session.token)))["data"]["key"].get<std::string>();
        // The key revealed over HTTP must be the one the fake holds for this user, as other tests
        // take it straight from there.
        QCOMPARE(key, fake().defaultKeyOf(self["id"].get<int64_t>()));
        // With the prefix off, the same key comes without its leading "sk-", so a client has to
        // cope with both forms.
        fake().account().setRevealPrefix(false);
        const auto bare = ServiceFakeFixture::json(m_service->call("POST", route, bearer(session.token)))["data"]["key"].get<std::string>();
        QCOMPARE("sk-" + bare, key);

        // A user without a picture gets 404, which is not an error of the session. After the
        // update the bytes come back unchanged.
        QCOMPARE(m_service->call("GET", "workspace/api/avatar", bearer(session.token)).status, 404);
        fake().account().updateUser(self["id"].get<int64_t>(), [](ServiceUser &u) { u.avatar = "PNGBYTES"; });
        const HttpResponse avatar = m_service->call("GET", "workspace/api/avatar", bearer(session.token));
        QCOMPARE(avatar.status, 200);
        QCOMPARE(avatar.body, QByteArray("PNGBYTES"));
        // The picture exists by now, so this 401 is due to the missing token alone.
        QCOMPARE(m_service->call("GET", "workspace/api/avatar").status, 401);
    }

    void requestIDsAndPrices()
    {
        const int64_t alice = fake().account().userNamed("alice")->id;
        // Chat calls carry the model key, whereas the usage lookups further down need a sign-in
        // token.
        const HttpHeaders key = bearer(QString::fromStdString(fake().defaultKeyOf(alice)));
        const QByteArray chat = R"({"model":"chat-small","stream":true,"messages":[{"role":"user","content":"hello"}]})";
        fake().models().setPrice(300);
        // An id gets its price at the second lookup: the first answers without it.
        fake().usage().setPricing(UsageModule::Pricing::afterLookups, 2);
        // One entry for each coming chat call: the first answer has no id header, the second has
        // the padded one. When the queue is empty, the fake makes its own ids, which start with
        // "req-".
        fake().models().queueRequestIDs({std::nullopt, std::string("  padded  ")});

        HttpHeaders chatHeaders = key;
        chatHeaders.add("Content-Type", "application/json");
        const HttpResponse noID = m_service->call("POST", "v1/chat/completions", chatHeaders, chat);
        QCOMPARE(noID.status, 200);
        QVERIFY(!noID.headers.contains("X-Zezere-Request-Id"));
        // The two parts of the reply are looked for separately, so the check does not depend on
        // how the stream divides the text.
        QVERIFY(noID.body.contains("You said: "));
        QVERIFY(noID.body.contains("hello"));
        QVERIFY(noID.body.contains("[DONE]"));
        // A scripted id is sent as given, padding included.
        QVERIFY(m_service->call("POST", "v1/chat/completions", chatHeaders, chat).headers.text("X-Zezere-Request-Id").contains("padded"));
        const HttpResponse fresh = m_service->call("POST", "v1/chat/completions", chatHeaders, chat);
        const QString id = fresh.headers.text("X-Zezere-Request-Id");
        QVERIFY(id.startsWith("req-"));
        // Even a call refused for its key has an id in the headers, so the header alone does not
        // mean that the call went through.
        const HttpResponse refused = m_service->call("POST", "v1/chat/completions", bearer("sk-unknown"), chat);
        QCOMPARE(refused.status, 401);
        QVERIFY(refused.headers.contains("X-Zezere-Request-Id"));

        const Session session = signIn();
        HttpHeaders usage = bearer(session.token);
        usage.add("Content-Type", "application/json");
        // The second id was never issued. It must simply be absent from the answer and not make
        // the lookup fail.
        const QByteArray ids = QByteArray::fromStdString(nlohmann::json{{"ids", {id.toStdString(), "unknown"}}}.dump());
        // The first lookup gives an empty object: a price not yet known is left out and not
        // reported as zero.
        QCOMPARE(ServiceFakeFixture::json(m_service->call("POST", "workspace/api/usage/requests", usage, ids))["quota"],
                 nlohmann::json::object());
        // Nothing is charged while the price is unknown.
        QCOMPARE(fake().account().user(alice)->usedQuota, 0);
        const auto priced = ServiceFakeFixture::json(m_service->call("POST", "workspace/api/usage/requests", usage, ids));
        QCOMPARE(priced["quota"], nlohmann::json({{id.toStdString(), 300}}));
        // The charge comes with the price, not with the chat: three chat calls went through, yet
        // only the id that was priced counts. The balance drops from 750000 to 749700.
        const ServiceUser after = *fake().account().user(alice);
        QCOMPARE(after.usedQuota, 300);
        QCOMPARE(after.quota, 750000 - 300);
        QCOMPARE(after.requestCount, 1);
        QCOMPARE(fake().usage().lookups().size(), size_t(2));
        // The log keeps the ids as asked for, in order, the unknown one included.
        QCOMPARE(fake().usage().lookups()[0], (std::vector<std::string>{id.toStdString(), "unknown"}));

        // Under this mode a lookup does not bring the price by itself. The id stays unpriced until
        // priceNow is called for it.
        fake().usage().setPricing(UsageModule::Pricing::onCommand);
        const QString later = m_service->call("POST", "v1/chat/completions", chatHeaders, chat).headers.text("X-Zezere-Request-Id");
        const QByteArray laterIDs = QByteArray::fromStdString(nlohmann::json{{"ids", {later.toStdString()}}}.dump());
        QCOMPARE(ServiceFakeFixture::json(m_service->call("POST", "workspace/api/usage/requests", usage, laterIDs))["quota"],
                 nlohmann::json::object());
        fake().usage().priceNow(later.toStdString());
        QCOMPARE(ServiceFakeFixture::json(m_service->call("POST", "workspace/api/usage/requests", usage, laterIDs))["quota"][later.toStdString()],
                 300);
        QCOMPARE(m_service->call("POST", "workspace/api/usage/requests", bearer("nobody"), laterIDs).status, 401);

        // Counts lookups from this moment, not from the start of the test: the first passes, the
        // second fails with 500, and the third passes again because the failure happens once.
        fake().usage().failLookup(2);
        QCOMPARE(m_service->call("POST", "workspace/api/usage/requests", usage, laterIDs).status, 200);
        QCOMPARE(m_service->call("POST", "workspace/api/usage/requests", usage, laterIDs).status, 500);
        QCOMPARE(m_service->call("POST", "workspace/api/usage/requests", usage, laterIDs).status, 200);
    }

    void sessionCostsFollowTheirScript()
    {
        const Session session = signIn();
        // The id contains a slash, so the route has to carry it as %2F. A plain slash would split
        // it into two path segments.
        fake().usage().setSessionCosts("story/1", {{{"quota", 40}, {"requests", 2}, {"pending", 2}, {"since", 1700000000}},
                                                   {{"quota", 90}, {"requests", 2}, {"pending", 0}}});
        QList<int> pending;
        // Two scripted answers serve three calls: each call takes the next one and the last is
        // repeated, which gives 2, 0, 0.
        for (int i = 0; i < 3; ++i)
            pending << ServiceFakeFixture::json(m_service->call("GET", "workspace/api/sessions/story%2F1/cost", bearer(session.token)))["pending"].get<int>();
        QCOMPARE(pending, (QList<int>{2, 0, 0}));
        QCOMPARE(m_service->call("GET", "workspace/api/sessions/story%2F1/cost", bearer("stale")).status, 401);
    }

    void chatModelsNeedTheKey()
    {
        const int64_t alice = fake().account().userNamed("alice")->id;
        // This route takes the key in a header of its own. The list under v1 below accepts the
        // same key as a bearer token.
        HttpHeaders key{{"X-Model-Key", QByteArray::fromStdString(fake().defaultKeyOf(alice))}};
        const auto models = ServiceFakeFixture::json(m_service->call("GET", "workspace/api/models", key));
        QCOMPARE(models["defaultModel"], "chat-small");
        QCOMPARE(m_service->call("GET", "workspace/api/models", {{"X-Model-Key", "sk-wrong"}}).status, 401);
        QCOMPARE(ServiceFakeFixture::json(m_service->call("GET", "v1/models", bearer(QString::fromStdString(fake().defaultKeyOf(alice)))))["data"].size(),
                 size_t(2));
    }

    void googleSignIn()
    {
        fake().oauth().enableGoogle();
        // The sign-in address is taken from the service's status, as a client would find it, and
        // not written into the test.
        const auto providers = ServiceFakeFixture::json(m_service->call("GET", "api/status"))["data"]["custom_oauth_providers"];
        const QUrl endpoint(QString::fromStdString(providers[0]["authorization_endpoint"].get<std::string>()));
        const auto state = ServiceFakeFixture::json(
            m_service->call("POST", "api/oauth/state", jsonHeaders(), R"({"provider":"google","intent":"login"})"));
        // The flow token serves as the OAuth state: it goes out with the authorize request and is
        // needed again to exchange the code.
        const QString flow = QString::fromStdString(state["data"]["flow_token"].get<std::string>());
        // Plays the browser's part: opens the authorize page and returns the address it redirects
        // to, which carries the result in its query.
        auto authorize = [&](const QString &stateValue) {
            QUrlQuery query;
            query.addQueryItem("client_id", "fake-google-client");
            query.addQueryItem("redirect_uri", m_service->fake->baseUrl() + "/oauth/google");
            query.addQueryItem("response_type", "code");
            query.addQueryItem("scope", "openid profile email");
            query.addQueryItem("state", stateValue);
            query.addQueryItem("prompt", "select_account");
            QUrl url = endpoint;
            url.setQuery(query);
            HttpRequest request("GET", url);
            // The redirect must not be followed, because the test reads its Location header.
            request.redirects = RedirectPolicy::none;
            return QUrl(test::await(Http::fetch(std::move(request))).headers.text("Location"));
        };
        const QUrlQuery back(authorize(flow));
        // The state has to come back unchanged, since it is how a client matches the answer to its
        // own request.
        QCOMPARE(back.queryItemValue("state"), flow);
        const QString exchange = "api/oauth/google?code=" + back.queryItemValue("code") + "&state=" + flow;
        const HttpResponse signedIn = m_service->call("GET", exchange);
        QVERIFY(!ServiceFakeFixture::json(signedIn)["data"]["access_token"].get<std::string>().empty());
        QVERIFY(!ServiceFakeFixture::refreshCookie(signedIn).isEmpty());
        QCOMPARE(ServiceFakeFixture::json(m_service->call("GET", exchange))["success"], false); // the state is used up

        // A refusal is also a redirect, with an error in the query where the code would be. The
        // flow token was used up by the exchange, but the authorize page still answers it.
        fake().oauth().setGoogleOutcome(OAuthModule::GoogleOutcome::accessDenied);
        QCOMPARE(QUrlQuery(authorize(flow)).queryItemValue("error"), QStringLiteral("access_denied"));
        QCOMPARE(fake().oauth().authorizeQueries().size(), size_t(2));
    }

    void appleSignIn()
    {
        const std::string nonce = "abcdefghijklmnopqrstuvwxyz012345";
        // The fake expects the hash of the nonce, while the body below carries the nonce itself.
        // The two match only if the fake hashes what it is sent.
        fake().oauth().setAppleNonceClaim(OAuthModule::sha256Hex(nonce));
        // Makes the answer leave out the user name, so a client must manage with the token alone.
        fake().oauth().setAnswerWithoutName(true);
        const nlohmann::json body{{"identity_token", "id-token"}, {"authorization_code", "c"}, {"nonce", nonce}, {"user", "apple-1"}};
        const HttpResponse answer =
            m_service->call("POST", "api/oauth/apple/native", jsonHeaders(), QByteArray::fromStdString(body.dump()));
        const auto data = ServiceFakeFixture::json(answer)["data"];
        QVERIFY(data.contains("access_token"));
        QVERIFY(!data["user"].contains("username"));
        // A copy that differs in the nonce only, so the refusal can have no other cause.
        nlohmann::json wrong = body;
        wrong["nonce"] = "another-nonce";
        QCOMPARE(m_service->call("POST", "api/oauth/apple/native", jsonHeaders(), QByteArray::fromStdString(wrong.dump())).status, 401);
        QVERIFY(!fake().oauth().appleBodies()[0].contains("email"));
    }

    void webPages()
    {
        // The empty route is the root of the site.
        for (const char *route : {"", "console/token", "console/topup", "legal/privacy.html"}) {
            const HttpResponse page = m_service->call("GET", QString::fromLatin1(route));
            QCOMPARE(page.status, 200);
            // Only the start is compared, because a character set may follow the type.
            QVERIFY(page.headers.text("Content-Type").startsWith("text/html"));
        }
    }
};

HALVERN_TEST(ServiceFakeTest)
#include "ServiceFakeTest.moc"
