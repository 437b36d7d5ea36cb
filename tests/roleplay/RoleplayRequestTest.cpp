/*
 * Checks how the workspace API turns a call into an HTTP request, and its answer into JSON, bytes
 * or an exception. Most tests script an answer on the service fake, block on the call, then
 * compare the returned value, the caught exception or the last entry of the fake's log. Some call
 * the encoding, URL and error-mapping helpers directly, with no request. Time-outs and limits sit
 * behind static accessors, so a changed value also applies to calls made later. The world, and
 * with it the user's token, is new for each test.
 */
#include "DeepJson.h"
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "platform/net/NetworkError.h"
#include "providers/APIError.h"
#include "providers/HttpStatusText.h"

#include <limits>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

// The request frame against the service fake: statuses to errors, what 2xx bodies read as,
// headers and bodies, id and query encoding, refusals before sending, time-outs and cancels.
class RoleplayRequestTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::unique_ptr<test::RoleplayWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    QString token() const { return QString::fromStdString(m_world->user.token); }

    // The rule serves one request only. After it, and in tests that never call this, the fake
    // answers the route itself.
    void answerRoles(FakeReply reply) { fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles").once().answer(std::move(reply))); }
    // Sends no body at all, which is different from sending an empty object. Errors of the request
    // leave through await as exceptions.
    json getRoles()
    {
        return await(RoleplayAPI::request(QStringLiteral("roles"), "GET", std::nullopt, token()));
    }
    // Returns a copy, so the entry stays valid while later requests extend the log. At least one
    // request must have been logged before.
    ServiceLogEntry lastRequest() { return fake().core().log().back(); }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init() { m_world = std::make_unique<test::RoleplayWorld>(fake()); }
    void cleanup() { m_world.reset(); }

    void statusesBecomeErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("kind"); // "ok", "unauthorized" or "server"
        QTest::addColumn<QString>("message");
        // The dash keeps "no code" apart from a code that is an empty string.
        QTest::addColumn<QString>("code"); // "-" for none
        QTest::newRow("200") << 200 << QByteArray("{\"a\":1}") << "ok" << "" << "-";
        QTest::newRow("299") << 299 << QByteArray("{}") << "ok" << "" << "-";
        // The first status past the 2xx range: an object body does not help, and without an error
        // text in it the message is the status text.
        QTest::newRow("300") << 300 << QByteArray("{}") << "server" << httpStatusText(300) << "-";
        QTest::newRow("500 with error and code") << 500 << QByteArray(R"({"error":"broken","code":"internal"})") << "server"
                                                 << "broken" << "internal";
        // Only strings count. A numeric error falls back to the status text, and a numeric code is
        // treated as absent.
        QTest::newRow("404 numeric error and code") << 404 << QByteArray(R"({"error":3,"code":4})") << "server"
                                                    << httpStatusText(404) << "-";
        // An empty string is still a string, so it is used as the message and the status text does
        // not replace it.
        QTest::newRow("409 empty error string") << 409 << QByteArray(R"({"error":""})") << "server" << "" << "-";
        QTest::newRow("502 html") << 502 << QByteArray("<html>bad gateway</html>") << "server" << httpStatusText(502) << "-";
        // A 401 becomes an account error and not a server error, while its message is read from
        // the body in the same way.
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"expired"})") << "unauthorized" << "expired" << "-";
    }
    void statusesBecomeErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QString, code);
        answerRoles(FakeReply::text(body.toStdString(), status, "application/json"));
        // Holds the exception thrown by the call, or nothing if there was none; the success rows
        // check only for that.
        const auto failure = test::failureOf([&] { getRoles(); });
        if (kind == u"ok") {
            QVERIFY(!failure);
        } else if (kind == u"unauthorized") {
            const auto error = test::errorAs<AccountError>(failure);
            QVERIFY(error);
            QCOMPARE(*error, AccountError::unauthorized(message));
        } else {
            const auto error = test::errorAs<RoleplayAPI::ServerError>(failure);
            QVERIFY(error);
            QCOMPARE(error->status(), status);
            QCOMPARE(error->message(), message);
            // The service's own message is shown to the user as it is, with no prefix or status
            // added.
            QCOMPARE(error->localizedDescription(), message);
            QCOMPARE(error->code(), code == u"-" ? std::nullopt : std::optional(code));
        }
    }

    void successBodiesThatAreNoObjectReadAsEmpty_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("plain text") << QByteArray("ok");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("scalar") << QByteArray("42");
        QTest::newRow("null") << QByteArray("null");
        // A record whose unknown key nests past the JSON depth limit reads as not JSON.
        const auto record = [](int depth) {
            // The outer object, the list and the record add three levels to those of the key. A
            // key of 254 levels therefore makes 257 and is refused, while the 253 of the next test
            // make 256 and are read.
            return QByteArray::fromStdString(R"({"roles":[{"id":"r1","name":"Mira","extra":)" + test::nestedArrays(depth) + "}]}");
        };
        QTest::newRow("a key nesting 254 levels") << record(254);
        // Far beyond the limit, to show that deep input is turned away and does not exhaust the
        // stack.
        QTest::newRow("a key nesting 15000 levels (30 KB)") << record(15000);
    }
    void successBodiesThatAreNoObjectReadAsEmpty()
    {
        QFETCH(QByteArray, body);
        answerRoles(FakeReply::text(body.toStdString(), 200, "application/json"));
        // A 2xx answer never fails because of its body here: what is no JSON object gives an empty
        // one, and callers find their keys missing.
        QVERIFY(getRoles() == json::object());
    }

    void recordsWithinTheDepthLimitAreRead()
    {
        const std::string key = test::nestedArrays(253, "1");
        answerRoles(FakeReply::text(R"({"roles":[{"id":"r1","extra":)" + key + "}]}", 200, "application/json"));
        // Compared as text, which shows that the deepest permitted key comes back whole, with its
        // innermost value.
        QCOMPARE(getRoles()["roles"][0]["extra"].dump(), key);
    }

    void headersAndBodies()
    {
        // No answer is scripted; only the request that went out matters here.
        getRoles();
        auto request = lastRequest().request;
        QCOMPARE(request.header("Accept"), std::optional<std::string>("application/json"));
        QCOMPARE(request.bearer(), std::optional(m_world->user.token));
        // Only its presence is checked, not the language it names.
        QVERIFY(request.header("X-Halvern-Lang"));
        // A call without a body must not claim a type for one.
        QVERIFY(!request.header("Content-Type"));
        QVERIFY(request.body.empty());

        // An empty object is a body: "{}" with its type. Numbers follow the integer rule.
        std::optional<json> body = json{{"n", 20.0}, {"x", 2.5}};
        // 20.0 goes out as 20 and 2.5 stays as it is. Comparing the body as text works because the
        // JSON library writes object keys in sorted order.
        await(RoleplayAPI::request(QStringLiteral("roles"), "POST", body, token()));
        request = lastRequest().request;
        QCOMPARE(request.header("Content-Type"), std::optional<std::string>("application/json"));
        QCOMPARE(request.body, std::string(R"({"n":20,"x":2.5})"));
        await(RoleplayAPI::request(QStringLiteral("roles"), "POST", json::object(), token()));
        QCOMPARE(lastRequest().request.body, std::string("{}"));
    }

    // A non-finite number would be written as null by the JSON library: the call fails before
    // anything is sent.
    void nonFiniteNumberSendsNothing()
    {
        // The log length is taken before the call, so an equal length afterwards proves that no
        // request reached the fake.
        const size_t before = fake().core().log().size();
        std::optional<json> body = json{{"n", std::numeric_limits<double>::quiet_NaN()}};
        const auto failure = test::failureOf([&] { await(RoleplayAPI::request(QStringLiteral("roles"), "POST", body, token())); });
        QVERIFY(test::errorAs<JSONEncodingError>(failure));
        QCOMPARE(fake().core().log().size(), before);
    }

    void idsAreOneEncodedSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("segment");
        // An unescaped slash would split the id into two segments and address another route.
        QTest::newRow("space and slash") << "a b/c" << "a%20b%2Fc";
        // These characters are allowed in a path segment and stay as they are. In a query value
        // they have to be escaped, as a later test shows.
        QTest::newRow("ampersand and plus stay") << "x&y+z=1" << "x&y+z=1";
        QTest::newRow("query and fragment marks") << "q?#" << "q%3F%23";
        // Characters outside ASCII are escaped byte by byte from their UTF-8 form: two bytes for
        // the first, three for the second.
        QTest::newRow("non-ascii") << "é旁" << "%C3%A9%E6%97%81";
        QTest::newRow("dot inside") << "a..b" << "a..b";
        // The percent sign itself has to be escaped, or the receiver would take it for the start
        // of an escape.
        QTest::newRow("percent") << "50%" << "50%25";
    }
    void idsAreOneEncodedSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, segment);
        QCOMPARE(RoleplayAPI::pathSegment(id), segment);
        // The story is stored under the raw id, so the fetch succeeds only if the fake decodes the
        // segment back to exactly that id.
        const std::string story = fake().roleplay().addStory({{"id", id.toStdString()}, {"title", "T"}});
        const auto loaded = await(RoleplayAPI::fetchSession(id, token()));
        QCOMPARE(loaded.session.id(), id);
        // The target is the path as sent, still encoded.
        QCOMPARE(lastRequest().request.target, "/workspace/api/sessions/" + segment.toStdString());
        // The fake's decoded segments: the id arrives as one last segment even when it contains a
        // slash.
        QCOMPARE(lastRequest().request.segments.back(), story);
    }

    void queryValuesEncodeTheirSeparators()
    {
        // Escapes the characters that would end the value or start another one, and also the plus
        // sign, which many servers read as a space. The slash has no special meaning in a query
        // and stays.
        QCOMPARE(RoleplayAPI::queryValue(QStringLiteral("a&b=c+d?e#f g/")), QStringLiteral("a%26b%3Dc%2Bd%3Fe%23f%20g/"));
    }

    // An empty, "." or ".." id would address the collection or a parent route: refused, unsent.
    void unusableIdsAreRefusedBeforeSending_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
    }
    void unusableIdsAreRefusedBeforeSending()
    {
        QFETCH(QString, id);
        const size_t before = fake().core().log().size();
        // Three routes with different methods are tried, because each builds its path from the id.
        // The unchanged log length below covers all three.
        QVERIFY(test::errorAs<RoleplayAPI::InvalidIDError>(test::failureOf([&] { await(RoleplayAPI::deleteSession(id, token())); })));
        QVERIFY(test::errorAs<RoleplayAPI::InvalidIDError>(test::failureOf([&] { await(RoleplayAPI::fetchSession(id, token())); })));
        QVERIFY(test::errorAs<RoleplayAPI::InvalidIDError>(test::failureOf([&] {
            await(RoleplayAPI::postModelRelay(id, json::object(), token()));
        })));
        QCOMPARE(fake().core().log().size(), before);
        // The error has a text to show even when the id itself is empty.
        QVERIFY(!RoleplayAPI::InvalidIDError(id).localizedDescription().isEmpty());
    }

    void imageRequests()
    {
        const std::string role = fake().roleplay().addRole({{"name", "Mira"}});
        // The placeholders match any role and reference. Each rule in this test serves one
        // request, so the calls below meet the answers in the order in which they are scripted.
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles/{r}/references/{f}/image").once()
                                  .answer(FakeReply::text("JPEGBYTES", 200, "image/jpeg")));
        QString path = QStringLiteral("roles/%1/references/ref-1/image").arg(QString::fromStdString(role));
        auto image = await(RoleplayAPI::imageData(path, token()));
        QCOMPARE(image.bytes, QByteArray("JPEGBYTES"));
        QCOMPARE(image.contentType, std::optional(QByteArray("image/jpeg")));
        const auto request = lastRequest().request;
        QCOMPARE(request.header("Accept"), std::optional<std::string>("image/*"));
        QVERIFY(!request.header("Content-Type"));

        FakeReply untyped = FakeReply::text("BYTES");
        // The answer goes out without a content type, which must read as no value and not as an
        // empty string.
        untyped.contentType.clear();
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles/{r}/references/{f}/image").once().answer(untyped));
        image = await(RoleplayAPI::imageData(path, token()));
        QCOMPARE(image.contentType, std::nullopt);

        // A failed image answer reads its body as the workspace error.
        const auto failure = test::failureOf([&] { await(RoleplayAPI::imageData(path, token())); });
        // Both rules are used up by now, so the fake looks up the reference itself; the role was
        // added without one.
        QCOMPARE(test::errorAs<RoleplayAPI::ServerError>(failure)->status(), 404);

        // A picture over the limit says that the picture failed, not the provider.
        RoleplayAPI::limits().imageBytes = 1000;
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles/{r}/references/{f}/image").once()
                                  .answer(FakeReply::text(std::string(5000, 'p'), 200, "image/png")));
        const auto tooLarge = test::failureOf([&] { await(RoleplayAPI::imageData(path, token())); });
        // Reset before the checks, because a failing check leaves the test at once and the small
        // limit would stay in force for later tests.
        RoleplayAPI::limits() = {};
        QVERIFY(test::errorAs<RoleplayAPI::PictureTooLargeError>(tooLarge));
        QCOMPARE(describeError(tooLarge), localized(QStringLiteral("roleplay.portrait.error.tooLarge")));
    }

    void transportFailuresAreMapped_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("mapped"); // an APIError case, or -1 for unchanged
        using K = NetworkError::Kind;
        using C = APIError::Case;
        QTest::newRow("timeout") << int(K::timeout) << int(C::timeout);
        // A lost connection and a network that is down both mean that the user is offline; an
        // unknown host and a refused connection mean that the server cannot be reached.
        QTest::newRow("connection lost") << int(K::connectionLost) << int(C::offline);
        QTest::newRow("network down") << int(K::temporaryNetworkFailure) << int(C::offline);
        QTest::newRow("host not found") << int(K::hostNotFound) << int(C::cannotReachServer);
        QTest::newRow("refused") << int(K::connectionRefused) << int(C::cannotReachServer);
        // The general mapping calls an oversized body an invalid response. The image call reports
        // its own error for that case, as the test above shows.
        QTest::newRow("body too large") << int(K::bodyTooLarge) << int(C::invalidResponse);
        QTest::newRow("tls passes unchanged") << int(K::tls) << -1;
        QTest::newRow("other passes unchanged") << int(K::other) << -1;
    }
    void transportFailuresAreMapped()
    {
        QFETCH(int, kind);
        QFETCH(int, mapped);
        // The exception is made by hand, so no network takes part in this test.
        const auto result = RoleplayAPI::mapTransportError(std::make_exception_ptr(NetworkError(NetworkError::Kind(kind))));
        if (mapped < 0) {
            // Unmapped failures keep both their type and their kind.
            QCOMPARE(int(test::errorAs<NetworkError>(result)->kind()), kind);
        } else {
            QCOMPARE(test::errorAs<APIError>(result), std::optional(APIError(APIError::Case(mapped))));
        }
        // A cancel must never turn into an error message, so it passes through unchanged.
        QVERIFY(test::errorAs<Cancelled>(RoleplayAPI::mapTransportError(std::make_exception_ptr(Cancelled()))));
    }

    void idleTimeoutIsAnAPIErrorAndCancelIsCancelled()
    {
        // A tenth of the 3000 ms that the fake waits before its response head, so the time-out
        // comes first by a wide margin.
        RoleplayAPI::timeouts().json = std::chrono::milliseconds(300);
        answerRoles(FakeReply::json({{"roles", json::array()}}).withHeadDelay(std::chrono::milliseconds(3000)));
        QCOMPARE(test::errorAs<APIError>(test::failureOf([&] { getRoles(); })), std::optional(APIError(APIError::Case::timeout)));

        // Long enough that the cancel after 200 ms is what ends the second request, and not the
        // time-out.
        RoleplayAPI::timeouts().json = std::chrono::seconds(30);
        const std::string gate = test::uniqueGate("roles");
        // The answer is held until the gate is released, so the request cannot finish before it is
        // cancelled.
        answerRoles(FakeReply::json({{"roles", json::array()}}).heldBy(gate));
        CancelToken cancel;
        // The timer fires while await runs the event loop. The captured copy of the token cancels
        // the same request as the original passed to the call.
        QTimer::singleShot(200, [cancel] { cancel.cancel(); });
        const auto failure = test::failureOf([&] {
            await(RoleplayAPI::request(QStringLiteral("roles"), "GET", std::nullopt, token(), cancel));
        });
        // Lets the held answer go even though nobody waits for it any longer.
        fake().core().release(gate);
        QVERIFY(test::errorAs<Cancelled>(failure));
    }

    // The routes resolve below the service address as text: "." and ".." inside an id stay.
    void routeURLsAreJoinedNotResolved()
    {
        // The route is passed in already encoded. If it were decoded and resolved, "a/../b" would
        // shrink to "b" and address another session.
        const QUrl url = RoleplayAPI::routeURL(QStringLiteral("sessions/a%2F..%2Fb"));
        // The fully encoded form is compared, because other forms of QUrl text may show escapes
        // decoded.
        QCOMPARE(url.toString(QUrl::FullyEncoded), fake().baseUrl() + QStringLiteral("/workspace/api/sessions/a%2F..%2Fb"));
    }
};

HALVERN_TEST(RoleplayRequestTest)
#include "RoleplayRequestTest.moc"
