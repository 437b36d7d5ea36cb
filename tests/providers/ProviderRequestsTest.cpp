/*
 * Checks how requests to a provider end: with a stream, a whole body, a cancellation or an
 * APIError. The first tests feed error bodies and exceptions straight into the mapping functions;
 * the later ones send real HTTP requests to a local fake server, scripted per test with an answer,
 * a delay or a cut connection. Failures are flattened by outcomeOf into one string and compared
 * with what apiError builds, so case, status and message are checked together. Request ids from
 * the answers gather in a sink that a test passes along in the context.
 */
#include "Await.h"
#include "FakeHttpServer.h"
#include "ProviderFake.h"
#include "ProviderTestSupport.h"
#include "TestRegistry.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "providers/ProviderRequests.h"

#include <QTcpServer>
#include <QTest>

using namespace halvern;
using namespace halvern::AIService;
using namespace halvern::fakes;
using namespace halvern::test;
using namespace std::chrono_literals;

// Lets the data tables hold these enums as columns. The macro has to stand at global scope,
// outside the namespaces used above.
Q_DECLARE_METATYPE(NetworkError::Kind)
Q_DECLARE_METATYPE(APIError::Case)

namespace {

// The fallback text for bodies without a usable message. It is looked up at each call, so the
// expected text follows the language set at that moment.
QString unknownProvider()
{
    return localized(QStringLiteral("api.error.unknownProvider"));
}

HttpRequest post(const FakeHttpServer &server, const QString &path)
{
    HttpRequest request("POST", server.url(path));
    request.setJsonBody({{"stream", true}});
    return request;
}

// The APIError (or "cancelled") that `task` ends with; "none" when it succeeds.
template<typename T>
QString outcomeOf(QCoro::Task<T> task)
{
    // Only these two types become text. An exception of another type leaves the function, so it
    // cannot be mistaken for an expected outcome.
    try {
        await(task);
    } catch (const Cancelled &) {
        return QStringLiteral("cancelled");
    } catch (const APIError &e) {
        return QStringLiteral("%1:%2:%3").arg(int(e.which())).arg(e.statusCode()).arg(e.message());
    }
    return QStringLiteral("none");
}

// Builds the same case:status:message text as outcomeOf, so the two formats must change together.
// The defaults stand for an error without HTTP details: it has to report status 0 and an empty
// message to match.
QString apiError(APIError::Case which, int status = 0, const QString &message = {})
{
    return QStringLiteral("%1:%2:%3").arg(int(which)).arg(status).arg(message);
}

} // namespace

class ProviderRequestsTest : public QObject {
    Q_OBJECT
private slots:
    void errorBodiesGiveTheirMessage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // All three candidates differ, which pins the order: error.message wins over error.msg and
        // over the top-level message.
        QTest::newRow("error message") << QByteArray(R"({"error":{"message":"Invalid key","msg":"m"},"message":"top"})") << "Invalid key";
        QTest::newRow("error msg") << QByteArray(R"({"error":{"msg":"bad model"}})") << "bad model";
        QTest::newRow("error string") << QByteArray(R"({"error":"Unauthorized"})") << "Unauthorized";
        QTest::newRow("top-level message") << QByteArray(R"({"message":"Gateway says no"})") << "Gateway says no";
        // An empty message counts as absent, so the search goes on to the top level instead of
        // returning nothing.
        QTest::newRow("empty error message, top-level message") << QByteArray(R"({"error":{"message":""},"message":"outer"})") << "outer";
        // A single space is not empty: it is taken as the message and handed on unchanged.
        QTest::newRow("untrimmed") << QByteArray(R"({"error":" "})") << " ";
        QTest::newRow("HTML") << QByteArray("<html><body>502</body></html>") << unknownProvider();
        QTest::newRow("empty") << QByteArray() << unknownProvider();
        QTest::newRow("array") << QByteArray("[1]") << unknownProvider();
        // Valid JSON, but neither a code nor a detail field is used as a message, so the fallback
        // text is expected.
        QTest::newRow("nothing usable") << QByteArray(R"({"error":{"code":1},"detail":"x"})") << unknownProvider();
    }
    void errorBodiesGiveTheirMessage()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QCOMPARE(errorMessageFrom(body), message);
    }

    void transportErrorsMapByKind_data()
    {
        QTest::addColumn<NetworkError::Kind>("kind");
        QTest::addColumn<APIError::Case>("mapped");
        using K = NetworkError::Kind;
        using C = APIError::Case;
        QTest::newRow("timeout") << K::timeout << C::timeout;
        QTest::newRow("host not found") << K::hostNotFound << C::cannotReachServer;
        QTest::newRow("refused") << K::connectionRefused << C::cannotReachServer;
        QTest::newRow("proxy") << K::proxy << C::cannotReachServer;
        // A connection that broke or a network that is down counts as offline, while a server that
        // could not be found or refused the connection is one that cannot be reached.
        QTest::newRow("connection lost") << K::connectionLost << C::offline;
        QTest::newRow("network down") << K::temporaryNetworkFailure << C::offline;
        QTest::newRow("TLS") << K::tls << C::secureConnectionFailed;
        QTest::newRow("redirect loop") << K::redirect << C::invalidResponse;
        QTest::newRow("too large") << K::bodyTooLarge << C::invalidResponse;
        QTest::newRow("other") << K::other << C::invalidResponse;
    }
    void transportErrorsMapByKind()
    {
        QFETCH(NetworkError::Kind, kind);
        QFETCH(APIError::Case, mapped);
        QCOMPARE(mapTransportError(NetworkError(kind)).which(), mapped);
        // The same kind, now wrapped in an exception_ptr: rethrowMapped must throw the case that
        // mapTransportError returns.
        const auto rethrown = thrownBy<APIError>([&] { rethrowMapped(std::make_exception_ptr(NetworkError(kind))); });
        QVERIFY(rethrown && rethrown->which() == mapped);
    }

    void cancellationIsNeverAnAPIError()
    {
        // Cancelled has to keep its own type on the way through, since callers such as outcomeOf
        // tell a cancelled request from a failed one by the exception type.
        QVERIFY(thrownBy<Cancelled>([] { rethrowMapped(std::make_exception_ptr(Cancelled())); }));
        // An exception that is neither a cancellation nor a network error still comes out as an
        // APIError, with invalidResponse as the catch-all.
        const auto other = thrownBy<APIError>([] { rethrowMapped(std::make_exception_ptr(std::runtime_error("x"))); });
        QVERIFY(other && other->which() == APIError::Case::invalidResponse);
    }

    void descriptionsFollowTheLanguage()
    {
        // The language is a setting shared by the whole process, so the test pins it before
        // reading any text and sets it to en again at the end.
        auto &defaults = UserDefaults::standard();
        defaults.setString("app_language", "en");
        // The message contains %@ on purpose: text sent by a provider must come out as it is and
        // not be treated as a placeholder to fill in.
        const APIError http = APIError::httpError(401, QStringLiteral("Bad key %@"));
        QCOMPARE(http.errorDescription(), QStringLiteral("The provider answered with HTTP 401: Bad key %@"));
        QCOMPARE(APIError(APIError::Case::offline).errorDescription(), localized("api.error.offline"));
        QCOMPARE(APIError::provider(QStringLiteral("as sent")).errorDescription(), QStringLiteral("as sent"));
        defaults.setString("app_language", "de");
        // The error object was created while the language was en. Its German text shows that the
        // description is built when it is asked for, not when the error is made.
        QCOMPARE(http.errorDescription(), QStringLiteral("Der Anbieter antwortete mit HTTP 401: Bad key %@"));
        QCOMPARE(QString::fromUtf8(http.what()), http.errorDescription());
        // Walks the enum by number, so it relies on the cases being numbered from 0 without gaps.
        // Cases up to httpError are constructed but not checked; those after it must give a text
        // that does not start with api.error., as a bare localization key would. A case added
        // after secureConnectionFailed is not covered until the bound is moved.
        for (int c = 0; c <= int(APIError::Case::secureConnectionFailed); ++c) {
            const APIError e(static_cast<APIError::Case>(c));
            if (c > int(APIError::Case::httpError))
                QVERIFY2(!e.errorDescription().startsWith(QStringLiteral("api.error.")), qPrintable(e.errorDescription()));
        }
        defaults.setString("app_language", "en");
    }

    void streamedErrorAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body"); // "html", "empty", "oversized" or a message
        QTest::addColumn<QString>("message");
        QTest::newRow("401 OpenAI JSON") << 401 << "Incorrect API key provided" << "Incorrect API key provided";
        QTest::newRow("529 Anthropic JSON") << 529 << "anthropic:Overloaded" << "Overloaded";
        QTest::newRow("502 HTML") << 502 << "html" << unknownProvider();
        QTest::newRow("500 empty") << 500 << "empty" << unknownProvider();
        // The body is built with a size of 20000, past the limit. What is left after the cut
        // yields no message, so the fallback text is expected along with the status.
        QTest::newRow("400 over 16384 bytes is cut") << 400 << "oversized" << unknownProvider();
    }
    void streamedErrorAnswers()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        FakeHttpServer server;
        // The body column is a selector first and a message second: three fixed words pick special
        // replies, the prefix anthropic: picks that provider's error format, and other text
        // becomes the message of an OpenAI error. mid(10) drops the ten characters of the prefix.
        FakeReply reply = body == "html" ? ProviderFake::htmlError(status)
            : body == "empty"            ? ProviderFake::emptyError(status)
            : body == "oversized"        ? ProviderFake::oversizedError(status, 20000)
            : body.startsWith("anthropic:") ? ProviderFake::anthropicError(status, body.mid(10).toStdString(), "overloaded_error")
                                            : ProviderFake::openAIError(status, body.toStdString());
        // Padded with spaces to check that the id arrives in the sink without them. It must be
        // collected even though openStream throws for this answer.
        reply.withHeader("X-Zezere-Request-Id", "  req-err  ");
        server.on("POST", "/v1/chat/completions", reply);
        auto sink = std::make_shared<RequestIDSink>();
        QCOMPARE(outcomeOf(openStream(post(server, "/v1/chat/completions"), RequestContext(sink))),
                 apiError(APIError::Case::httpError, status, message));
        QCOMPARE(sink->collected(), QStringList{"req-err"});
    }

    void requestIdsAreCollectedOncePerId()
    {
        FakeHttpServer server;
        server.on("POST", "/v1/chat/completions",
                  ProviderFake::chatCompletionsStream({}).withHeader("X-Zezere-Request-Id", "req-1"));
        auto sink = std::make_shared<RequestIDSink>();
        // Both answers carry req-1 and both requests share one sink, so the second must not add
        // the id again.
        for (int i = 0; i < 2; ++i) {
            HttpStream stream = await(openStream(post(server, "/v1/chat/completions"), RequestContext(sink)));
            QCOMPARE(stream.status(), 200);
            QVERIFY(await(collectBytes(stream)).contains("[DONE]"));
        }
        QCOMPARE(sink->collected(), QStringList{"req-1"});
        // Without a collector nothing is recorded and nothing fails.
        HttpStream plain = await(openStream(post(server, "/v1/chat/completions")));
        QCOMPARE(plain.status(), 200);
    }

    void transportFailures()
    {
        // Nothing listens on a port that was just freed.
        QTcpServer probe;
        // Without a port argument the system picks a free one, so the test does not depend on a
        // fixed number.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        HttpRequest refused("POST", QUrl(QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(port)));
        QCOMPARE(outcomeOf(openStream(refused)), apiError(APIError::Case::cannotReachServer));

        FakeHttpServer server;
        // The response head is held back for 5 s against an idle timeout of 200 ms, so the timeout
        // has to work before any status has arrived.
        server.on("POST", "/stall", FakeReply::text("").withHeadDelay(5s));
        HttpRequest slow = post(server, "/stall");
        slow.idleTimeout = 200ms;
        QCOMPARE(outcomeOf(openStream(slow)), apiError(APIError::Case::timeout));

        server.on("POST", "/cancel", FakeReply::text("").withHeadDelay(5s));
        CancelToken token;
        // The lambda holds a copy of the token while the request gets the original, so this works
        // only because copies share their state. At 50 ms the head, delayed by 5 s, is still
        // outstanding.
        QTimer::singleShot(50, [token] { token.cancel(); });
        QCOMPARE(outcomeOf(openStream(post(server, "/cancel"), {}, token)), QStringLiteral("cancelled"));

        // The error body is cut by a lost connection: offline, not a made-up HTTP message.
        server.on("POST", "/cut", FakeReply::text("{\"error\":", 500).withDeclaredLength(400).thenClose());
        // Status 500 and 9 of the 400 declared bytes arrive before the connection closes. The lost
        // connection outranks the status that was already known.
        QCOMPARE(outcomeOf(openStream(post(server, "/cut"))), apiError(APIError::Case::offline));
    }

    void wholeBodyRequests()
    {
        FakeHttpServer server;
        server.on("GET", "/v1/models", FakeReply::json({{"data", nlohmann::json::array()}}).withHeader("X-Zezere-Request-Id", "r"));
        server.on("GET", "/denied", ProviderFake::openAIError(403, "Forbidden here"));
        server.on("GET", "/html", ProviderFake::htmlError(404));
        // For a successful answer data() returns the body as bytes; an error status throws
        // httpError, with its message found in the body as for streams.
        const QByteArray body = await(data(HttpRequest("GET", server.url("/v1/models"))));
        QCOMPARE(jsonObject(body)["data"], nlohmann::json::array());
        QCOMPARE(outcomeOf(data(HttpRequest("GET", server.url("/denied")))),
                 apiError(APIError::Case::httpError, 403, "Forbidden here"));
        QCOMPARE(outcomeOf(data(HttpRequest("GET", server.url("/html")))),
                 apiError(APIError::Case::httpError, 404, unknownProvider()));
        // Only a JSON object is accepted: [1] is valid JSON and is still refused, just like HTML
        // and an empty body.
        for (const QByteArray &bad : {QByteArray("[1]"), QByteArray("<html>"), QByteArray()}) {
            const auto error = thrownBy<APIError>([&] { jsonObject(bad); });
            QVERIFY(error && error->which() == APIError::Case::invalidResponse);
        }
    }

    void bodiesAreEncodedOffTheMainThread()
    {
        const QByteArray bytes = await(encodeBody({{"model", "m"}, {"stream", true}}));
        // Compared after parsing, so the order of the keys and the spacing in the encoded bytes do
        // not matter.
        QCOMPARE(nlohmann::json::parse(bytes.toStdString()), (nlohmann::json{{"model", "m"}, {"stream", true}}));
        // Text that is not valid UTF-8 cannot be written as JSON.
        QCOMPARE(outcomeOf(encodeBody({{"content", std::string("\xff\xfe")}})), apiError(APIError::Case::invalidResponse));
    }

    void apiKeysAreTrimmedAndControlCharactersRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("usable"); // "refused" for missingAPIKey
        QTest::newRow("plain") << "sk-abc" << "sk-abc";
        QTest::newRow("trimmed") << " \tsk-abc\n" << "sk-abc";
        // Nothing is left after trimming, which counts the same as having no key.
        QTest::newRow("blank") << " \n " << "refused";
        QTest::newRow("empty") << "" << "refused";
        // Trimming reaches only the ends, so the line break inside stays and the key is refused.
        // Within a header value it would end the line and start another header.
        QTest::newRow("inner line break") << "sk-a\r\nX-Evil: 1" << "refused";
        // The NUL is joined on as a QChar because a plain string literal converted to QString
        // would end at it.
        QTest::newRow("inner NUL") << QStringLiteral("sk-a") + QChar(0) + QStringLiteral("b") << "refused";
        QTest::newRow("DEL") << QStringLiteral("sk-a\u007fb") << "refused";
    }
    void apiKeysAreTrimmedAndControlCharactersRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, usable);
        // thrownBy drops the return value, so this call only shows whether the key is refused; an
        // accepted key is passed in again below to compare the result.
        const auto error = thrownBy<APIError>([&] { usableAPIKey(key); });
        if (usable == "refused") {
            QVERIFY(error && error->which() == APIError::Case::missingAPIKey);
        } else {
            QVERIFY(!error);
            QCOMPARE(usableAPIKey(key), usable);
        }
    }
};

HALVERN_TEST(ProviderRequestsTest)
#include "ProviderRequestsTest.moc"
