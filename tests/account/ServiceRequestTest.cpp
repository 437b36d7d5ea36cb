/*
 * Sends single account requests to the service fake and checks both directions: how an answer
 * becomes JSON or an AccountError, and which method, headers and body reach the service. Each test
 * adds a rule that scripts the fake's answer, makes the call, then inspects the result or the
 * fake's log. The data tables hold the cases and the matching slots run one row at a time. Further
 * tests cover a route that cannot be resolved, answers that stall and connections that drop.
 */
#include "AccountTestSupport.h"
#include "TestRegistry.h"

#include "providers/APIError.h"

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::AccountService;
using halvern::test::accountErrorOf;
using halvern::test::await;
using Kind = AccountError::Kind;

// The account request against the service fake: how the envelope is read, what each request
// sends (read in the fake's log), and failures of the transport.
class ServiceRequestTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    ServiceCore &core() { return m_service->fake->core(); }
    // Needs at least one logged request, since back() on an empty log is undefined.
    ServiceLogEntry last() { return core().log().back(); }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_service->fake->reset();
        // The timeout is a setting that outlives a test; without this, the 400 ms of the stall
        // test would apply to whatever runs after it.
        setRequestIdleTimeout(std::chrono::seconds(30));
    }

    void envelope_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A null value marks a row that expects an error, which is why those rows pass the
        // default-constructed none and the success rows pass real text such as "{}".
        QTest::addColumn<QByteArray>("data"); // compact JSON on success
        QTest::addColumn<Kind>("kind");       // of the error otherwise
        QTest::addColumn<QString>("text");
        const QByteArray none;
        // The success flag outranks the HTTP status: even 500 and 401 deliver their data when the
        // envelope says true.
        QTest::newRow("500 with success") << 500 << QByteArray(R"({"success":true,"data":{"a":1}})") << QByteArray(R"({"a":1})") << Kind::message << "";
        QTest::newRow("401 with success") << 401 << QByteArray(R"({"success":true,"data":{"a":1}})") << QByteArray(R"({"a":1})") << Kind::message << "";
        // Data that is missing, null or not an object is read as an empty object, so callers can
        // look up fields without checking the type first.
        QTest::newRow("no data") << 200 << QByteArray(R"({"success":true})") << QByteArray("{}") << Kind::message << "";
        QTest::newRow("data null") << 200 << QByteArray(R"({"success":true,"data":null})") << QByteArray("{}") << Kind::message << "";
        QTest::newRow("data array") << 200 << QByteArray(R"({"success":true,"data":[1]})") << QByteArray("{}") << Kind::message << "";
        QTest::newRow("data string") << 200 << QByteArray(R"({"success":true,"data":"x"})") << QByteArray("{}") << Kind::message << "";
        QTest::newRow("200 refused") << 200 << QByteArray(R"({"success":false,"message":"nope"})") << none << Kind::message << "nope";
        // Only the JSON boolean true counts as success. The text "true" is a refusal, and as this
        // envelope has no message the error reads "HTTP 200".
        QTest::newRow("success as string") << 200 << QByteArray(R"({"success":"true","data":{"a":1}})") << none << Kind::message << "HTTP 200";
        // An empty message, or one that is not text, counts as no message, and the status takes
        // its place.
        QTest::newRow("403 empty message") << 403 << QByteArray(R"({"success":false,"message":""})") << none << Kind::message << "HTTP 403";
        QTest::newRow("message not text") << 400 << QByteArray(R"({"success":false,"message":42})") << none << Kind::message << "HTTP 400";
        // Status 401 alone makes a refusal unauthorized, whether the body is an envelope or an
        // HTML page; the other refusals here have the kind message.
        QTest::newRow("401 refused") << 401 << QByteArray(R"({"success":false,"message":"expired"})") << none << Kind::unauthorized << "expired";
        QTest::newRow("401 HTML page") << 401 << QByteArray("<html><body>Unauthorized</body></html>") << none << Kind::unauthorized << "HTTP 401";
        QTest::newRow("200 empty body") << 200 << QByteArray() << none << Kind::message << "HTTP 200";
        QTest::newRow("502 not JSON") << 502 << QByteArray("Bad gateway") << none << Kind::message << "HTTP 502";
        QTest::newRow("top level array") << 200 << QByteArray("[1,2]") << none << Kind::message << "HTTP 200";
        QTest::newRow("top level scalar") << 200 << QByteArray("\"ok\"") << none << Kind::message << "HTTP 200";
    }
    void envelope()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, data);
        QFETCH(Kind, kind);
        QFETCH(QString, text);
        // The body is labelled application/json in each row, even the HTML one, so the rows differ
        // in status and bytes only.
        core().addRule(ServiceRule::on("GET", "api/probe").answer(FakeReply::text(body.toStdString(), status, "application/json")));
        nlohmann::json result;
        const auto error = accountErrorOf([&] { result = await(request({.path = QStringLiteral("api/probe")})); });
        // Tests for null rather than empty, matching how the table marks its error rows.
        if (!data.isNull()) {
            QVERIFY(!error);
            // dump() without arguments writes JSON without spaces, the same compact form as the
            // expected column.
            QCOMPARE(QByteArray::fromStdString(result.dump()), data);
            return;
        }
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        QCOMPARE(error->localizedDescription(), text);
    }

    void whatEachRequestSends_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("method");  // given, or empty for the default
        QTest::addColumn<QString>("token");      // empty: none
        QTest::addColumn<int>("bodyKind");       // 0 none, 1 {"confirm":"true"}, 2 empty map, 3 empty raw bytes
        QTest::addColumn<QByteArray>("sentMethod");
        QTest::addColumn<QByteArray>("sentBody");
        QTest::addColumn<bool>("contentType");
        QTest::addColumn<QByteArray>("target");
        // With no method given, a request without a body goes out as GET and one with a body as
        // POST, as the JSON row below shows.
        QTest::newRow("GET with token") << "api/user/self" << QByteArray() << "tok-1" << 0 << QByteArray("GET") << QByteArray() << false << QByteArray("/api/user/self");
        QTest::newRow("query kept") << "api/token/?p=1&size=100" << QByteArray() << "tok-1" << 0 << QByteArray("GET") << QByteArray() << false << QByteArray("/api/token/?p=1&size=100");
        QTest::newRow("JSON body") << "api/user/self/deletion" << QByteArray() << "tok-1" << 1 << QByteArray("POST") << QByteArray(R"({"confirm":"true"})") << true << QByteArray("/api/user/self/deletion");
        // An empty map is still a body: it is sent as "{}" with a Content-Type. Empty raw bytes in
        // the next row send neither.
        QTest::newRow("empty map") << "api/oauth/state" << QByteArray() << "" << 2 << QByteArray("POST") << QByteArray("{}") << true << QByteArray("/api/oauth/state");
        QTest::newRow("empty raw bytes") << "api/user/auth/logout" << QByteArray("POST") << "tok-1" << 3 << QByteArray("POST") << QByteArray() << false << QByteArray("/api/user/auth/logout");
        QTest::newRow("no body, POST given") << "api/token/7/key" << QByteArray("POST") << "tok-1" << 0 << QByteArray("POST") << QByteArray() << false << QByteArray("/api/token/7/key");
    }
    void whatEachRequestSends()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, method);
        QFETCH(QString, token);
        QFETCH(int, bodyKind);
        QFETCH(QByteArray, sentMethod);
        QFETCH(QByteArray, sentBody);
        QFETCH(bool, contentType);
        QFETCH(QByteArray, target);
        // Matches whatever route a row uses, so the outcome depends on what was sent and not on
        // how a real route would answer.
        core().addRule(ServiceRule::on("*", "*").answer(ServiceReplies::envelope({{"ok", true}})));
        Request call{.path = path};
        // The method, token and body are assigned only when the row has one, so the request's own
        // defaults stay in force otherwise.
        if (!method.isEmpty())
            call.method = method;
        if (!token.isEmpty())
            call.token = token;
        if (bodyKind == 1)
            call.body = StringBody{{QStringLiteral("confirm"), QStringLiteral("true")}};
        else if (bodyKind == 2)
            call.body = StringBody{};
        else if (bodyKind == 3)
            call.rawBody = QByteArray("");
        QCOMPARE(await(request(call)), nlohmann::json({{"ok", true}}));
        const ServiceRequest sent = last().request;
        QCOMPARE(QByteArray::fromStdString(sent.method), sentMethod);
        QCOMPARE(QByteArray::fromStdString(sent.target), target);
        QCOMPARE(QByteArray::fromStdString(sent.body), sentBody);
        QCOMPARE(sent.header("Accept"), std::string("application/json"));
        QCOMPARE(sent.header("Content-Type").has_value(), contentType);
        if (contentType)
            QCOMPARE(sent.header("Content-Type"), std::string("application/json"));
        // A request without a token must carry no bearer at all, which differs from carrying an
        // empty one.
        QCOMPARE(sent.bearer(), token.isEmpty() ? std::nullopt : std::optional<std::string>(token.toStdString()));
        QVERIFY(!sent.header("X-Halvern-Lang"));
        QVERIFY(!sent.header("X-Model-Key"));
    }

    void unresolvableRouteSendsNothing()
    {
        try {
            // The route fails while its address is being built, so the error is an APIError and
            // not the AccountError that the other failures here give. The empty log confirms that
            // nothing went out.
            await(request({.path = QStringLiteral("api/ bad path%zz")}));
            QFAIL("an unresolvable route was sent");
        } catch (const APIError &error) {
            QCOMPARE(error.which(), APIError::Case::invalidBaseURL);
        }
        QVERIFY(core().log().empty());
    }

    void stalledAnswerIsATransportFailure_data()
    {
        QTest::addColumn<bool>("headSent");
        QTest::newRow("no head") << false;
        QTest::newRow("head, then nothing") << true;
    }
    void stalledAnswerIsATransportFailure()
    {
        QFETCH(bool, headSent);
        setRequestIdleTimeout(std::chrono::milliseconds(400));
        FakeReply stalled = ServiceReplies::envelope({{"a", 1}});
        // Covers two places to stall: after the head has been sent, or before anything is sent, by
        // holding the answer on a gate that no code in this test releases.
        if (headSent)
            stalled.thenStall();
        else
            stalled.heldBy("never");
        core().addRule(ServiceRule::on("GET", "api/status").answer(stalled));
        QElapsedTimer timer;
        timer.start();
        const auto error = accountErrorOf([&] { await(request({.path = QStringLiteral("api/status")})); });
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::message);
        QVERIFY(!error->localizedDescription().isEmpty());
        // The limit lies well above the 400 ms set here but below the 30 seconds from init, so
        // passing shows that the shortened timeout ended the wait.
        QVERIFY(timer.elapsed() < 10000);
    }

    // A connection closed without an answer gives the same kind of error as a stalled one, not an
    // unauthorized one, so it does not look like an expired session.
    void droppedConnectionIsAMessage()
    {
        core().addRule(ServiceRule::on("GET", "api/status").answer(FakeReply::text("").dropped()));
        const auto error = accountErrorOf([&] { await(request({.path = QStringLiteral("api/status")})); });
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::message);
    }
};

HALVERN_TEST(ServiceRequestTest)
#include "ServiceRequestTest.moc"
