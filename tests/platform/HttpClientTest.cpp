#include "Await.h"
#include "FakeHttpServer.h"
#include "TestRegistry.h"

#include "platform/log/LogCapture.h"
#include "platform/net/HttpClient.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QTest>

namespace halvern {
QString localized(const QString &key);
}

using namespace halvern;
using namespace halvern::fakes;
using namespace std::chrono_literals;

namespace {

using Kind = NetworkError::Kind;

// Runs `f` and gives the NetworkError it threw; fails the test for anything else.
template<typename F>
std::optional<NetworkError> networkErrorOf(F &&f)
{
    try {
        f();
    } catch (const NetworkError &e) {
        return e;
    }
    return std::nullopt;
}

template<typename F>
bool throwsCancelled(F &&f)
{
    try {
        f();
    } catch (const Cancelled &) {
        return true;
    }
    return false;
}

HttpRequest get(const FakeHttpServer &server, const QString &path)
{
    return HttpRequest("GET", server.url(path));
}

std::vector<FakeChunk> steadyChunks(int count, std::chrono::milliseconds delay)
{
    std::vector<FakeChunk> chunks;
    for (int i = 0; i < count; ++i)
        chunks.push_back({"data: " + std::to_string(i) + "\n\n", delay});
    return chunks;
}

} // namespace

Q_DECLARE_METATYPE(NetworkError::Kind)

class HttpClientTest : public QObject {
    Q_OBJECT
private slots:
    void deliversStatusHeadersAndBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("extraName");
        QTest::addColumn<QByteArray>("extraValue");
        QTest::newRow("200") << 200 << QByteArray("hello") << QByteArray() << QByteArray();
        QTest::newRow("404 with body") << 404 << QByteArray("{\"error\":{\"message\":\"no such model\"}}")
                                       << QByteArray() << QByteArray();
        QTest::newRow("500 with body") << 500 << QByteArray("upstream exploded") << QByteArray() << QByteArray();
        QTest::newRow("401 with challenge") << 401 << QByteArray("{\"error\":\"bad key\"}")
                                            << QByteArray("WWW-Authenticate") << QByteArray("Bearer");
        QTest::newRow("429") << 429 << QByteArray("slow down") << QByteArray("Retry-After") << QByteArray("3");
        QTest::newRow("204 empty") << 204 << QByteArray() << QByteArray() << QByteArray();
    }
    void deliversStatusHeadersAndBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, extraName);
        QFETCH(QByteArray, extraValue);
        FakeHttpServer server;
        FakeReply reply = FakeReply::text(body.toStdString(), status).withHeader("X-Request-Id", "req-42");
        if (!extraName.isEmpty())
            reply.withHeader(extraName.toStdString(), extraValue.toStdString());
        server.on("GET", "/thing", reply);

        const HttpResponse response = test::await(Http::fetch(get(server, "/thing")));
        QCOMPARE(response.status, status);
        QCOMPARE(response.isSuccess(), status < 300);
        QCOMPARE(response.body, body);
        QCOMPARE(response.headers.value("x-request-id").value_or(""), QByteArray("req-42"));
        QCOMPARE(response.headers.text("X-REQUEST-ID"), QStringLiteral("req-42"));
        if (!extraName.isEmpty())
            QCOMPARE(response.headers.value(extraName).value_or(""), extraValue);
        QCOMPARE(response.url, server.url("/thing"));
    }

    void headArrivesBeforeTheBody()
    {
        FakeHttpServer server;
        FakeReply reply = FakeReply::stream({{"{\"error\":\"late\"}", 0ms, "body"}}, "application/json");
        reply.status = 503;
        reply.withHeader("X-Request-Id", "req-7");
        server.on("POST", "/v1/messages", reply);

        HttpStream stream = test::await(Http::open(HttpRequest("POST", server.url("/v1/messages"))));
        QCOMPARE(stream.status(), 503);
        QVERIFY(!stream.isSuccess());
        QCOMPARE(stream.headers().value("X-Request-Id").value_or(""), QByteArray("req-7"));
        QCOMPARE(server.chunksSent(), 0);
        server.openGate("body");
        QCOMPARE(test::await(stream.readAll(16384)), QByteArray("{\"error\":\"late\"}"));
    }

    void sendsMethodHeadersQueryAndJsonBody()
    {
        FakeHttpServer server;
        server.on("POST", "/v1/chat", [](const FakeRequest &request) {
            nlohmann::json echo = request.json();
            echo["seen"] = true;
            return FakeReply::json(echo, 201);
        });
        HttpRequest request("POST", server.url("/v1/chat?beta=true&x=a%20b"));
        request.headers.add("Authorization", "Bearer sk-test");
        request.headers.add("X-Tag", "one");
        request.headers.add("X-Tag", "two");
        request.setJsonBody({{"model", "m1"}, {"n", 3}, {"text", "ünï"}});

        const HttpResponse response = test::await(Http::fetch(request));
        QCOMPARE(response.status, 201);
        const auto json = response.json();
        QVERIFY(json.has_value());
        QCOMPARE((*json)["seen"].get<bool>(), true);
        QCOMPARE((*json)["text"].get<std::string>(), std::string("ünï"));

        const auto seen = server.lastRequest();
        QVERIFY(seen.has_value());
        QCOMPARE(seen->method, std::string("POST"));
        QCOMPARE(seen->path, std::string("/v1/chat"));
        QCOMPARE(seen->query, std::string("beta=true&x=a%20b"));
        QCOMPARE(seen->param("x").value_or(""), std::string("a b"));
        QCOMPARE(seen->header("authorization").value_or(""), std::string("Bearer sk-test"));
        QCOMPARE(seen->header("x-tag").value_or(""), std::string("one, two"));
        QCOMPARE(seen->header("content-type").value_or(""), std::string("application/json"));
        QCOMPARE(seen->json()["n"].get<int>(), 3);
        QCOMPARE(response.json().value_or(nullptr).is_null(), false);
        HttpResponse html;
        html.body = "<html>";
        QVERIFY(!html.json().has_value());
    }

    void methodsWithAndWithoutBody_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("GET") << QByteArray("GET") << QByteArray();
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray();
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("put-body");
        QTest::newRow("PATCH") << QByteArray("PATCH") << QByteArray("patch-body");
        QTest::newRow("POST empty") << QByteArray("POST") << QByteArray();
    }
    void methodsWithAndWithoutBody()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        FakeHttpServer server;
        server.on(method.toStdString(), "/r", FakeReply::text("ok"));
        HttpRequest request(method, server.url("/r"));
        request.body = body;
        const HttpResponse response = test::await(Http::fetch(request));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("ok"));
        QCOMPARE(QByteArray::fromStdString(server.lastRequest()->body), body);
    }

    void queuedRepliesComeInOrder()
    {
        FakeHttpServer server;
        server.enqueue("GET", "/q", FakeReply::text("first", 500));
        server.enqueue("GET", "/q", FakeReply::text("second", 502));
        server.on("GET", "/q", FakeReply::text("always"));
        QStringList seen;
        for (int i = 0; i < 4; ++i) {
            const HttpResponse r = test::await(Http::fetch(get(server, "/q")));
            seen << QStringLiteral("%1 %2").arg(r.status).arg(QString::fromUtf8(r.body));
        }
        QCOMPARE(seen, QStringList({"500 first", "502 second", "200 always", "200 always"}));
        QCOMPARE(test::await(Http::fetch(get(server, "/unknown"))).status, 404);
        QCOMPARE(server.requestCount(), size_t(5));
    }

    void streamedChunksArriveInOrderAndIncrementally()
    {
        FakeHttpServer server;
        server.on("GET", "/events",
                  FakeReply::stream({{"data: one\n\n"}, {"data: two\n\n", 0ms, "second"}, {"data: three\n\n", 0ms, "third"}}));
        HttpStream stream = test::await(Http::open(get(server, "/events")));
        QCOMPARE(stream.status(), 200);
        QCOMPARE(stream.headers().text("content-type"), QStringLiteral("text/event-stream"));

        QCOMPARE(test::await(stream.nextChunk()).value_or(""), QByteArray("data: one\n\n"));
        QCOMPARE(server.chunksSent(), 1); // the rest is not even sent yet
        server.openGate("second");
        QCOMPARE(test::await(stream.nextChunk()).value_or(""), QByteArray("data: two\n\n"));
        QCOMPARE(server.chunksSent(), 2);
        server.openGate("third");
        QByteArray rest;
        while (auto chunk = test::await(stream.nextChunk()))
            rest += *chunk;
        QCOMPARE(rest, QByteArray("data: three\n\n"));
        QVERIFY(!test::await(stream.nextChunk()).has_value());
    }

    void idleTimeoutIsReportedAsTimeout_data()
    {
        QTest::addColumn<bool>("stallBeforeHead");
        QTest::newRow("before the head") << true;
        QTest::newRow("in the body") << false;
    }
    void idleTimeoutIsReportedAsTimeout()
    {
        QFETCH(bool, stallBeforeHead);
        FakeHttpServer server;
        FakeReply reply = FakeReply::stream({{"data: first\n\n"}}).thenStall();
        if (stallBeforeHead)
            reply.withHeadDelay(10s);
        server.on("GET", "/stall", reply);
        HttpRequest request = get(server, "/stall");
        request.idleTimeout = 150ms;

        QElapsedTimer clock;
        clock.start();
        const auto error = networkErrorOf([&] {
            HttpStream stream = test::await(Http::open(request));
            QCOMPARE(test::await(stream.nextChunk()).value_or(""), QByteArray("data: first\n\n"));
            test::await(stream.nextChunk());
        });
        QVERIFY(error.has_value());
        QCOMPARE(error->kind(), Kind::timeout);
        QCOMPARE(error->code(), QNetworkReply::TimeoutError);
        QVERIFY(clock.elapsed() >= 140);
        QVERIFY(clock.elapsed() < 5000);
        // The stalled reply notices the client leaving.
        QTRY_COMPARE(server.disconnects(), 1);
    }

    void idleTimerRestartsOnEveryChunk()
    {
        FakeHttpServer server;
        server.on("GET", "/slow", FakeReply::stream(steadyChunks(8, 60ms)));
        HttpRequest request = get(server, "/slow");
        request.idleTimeout = 250ms;
        QElapsedTimer clock;
        clock.start();
        const HttpResponse response = test::await(Http::fetch(request));
        QVERIFY2(clock.elapsed() > 400, "the whole stream outlasts the idle timeout");
        QCOMPARE(response.status, 200);
        QVERIFY(response.body.startsWith("data: 0\n\n"));
        QVERIFY(response.body.endsWith("data: 7\n\n"));
    }

    void cancelMidStreamThrowsCancelledAndDropsTheConnection()
    {
        FakeHttpServer server;
        server.on("GET", "/events", FakeReply::stream({{"data: one\n\n"}, {"data: never\n\n", 0ms, "never"}}));
        CancelToken token;
        HttpStream stream = test::await(Http::open(get(server, "/events"), token));
        QCOMPARE(test::await(stream.nextChunk()).value_or(""), QByteArray("data: one\n\n"));
        QTimer::singleShot(30, [token] { token.cancel(); });
        QVERIFY(throwsCancelled([&] { test::await(stream.nextChunk()); }));
        QTRY_COMPARE(server.disconnects(), 1);
        // Later reads keep saying so.
        QVERIFY(throwsCancelled([&] { test::await(stream.nextChunk()); }));
    }

    void cancelWhileWaitingForTheHead()
    {
        FakeHttpServer server;
        server.on("GET", "/slow", FakeReply::text("late").withHeadDelay(10s));
        CancelToken token;
        QTimer::singleShot(30, [token] { token.cancel(); });
        QVERIFY(throwsCancelled([&] { test::await(Http::fetch(get(server, "/slow"), token)); }));
        QTRY_COMPARE(server.disconnects(), 1);
    }

    void cancelledTokenSendsNothing()
    {
        FakeHttpServer server;
        server.on("GET", "/x", FakeReply::text("x"));
        CancelToken token;
        token.cancel();
        QVERIFY(throwsCancelled([&] { test::await(Http::fetch(get(server, "/x"), token)); }));
        QTest::qWait(50);
        QCOMPARE(server.requestCount(), size_t(0));
    }

    void refusedPortGivesConnectionRefused()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        const auto error = networkErrorOf([&] {
            test::await(Http::fetch(HttpRequest("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)))));
        });
        QVERIFY(error.has_value());
        QCOMPARE(error->kind(), Kind::connectionRefused);
        QCOMPARE(error->code(), QNetworkReply::ConnectionRefusedError);
    }

    void bodyLimit_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("fits");
        QTest::newRow("declared length over") << false << 5000 << false;
        QTest::newRow("chunked over") << true << 5000 << false;
        QTest::newRow("declared length exactly") << false << 1000 << true;
        QTest::newRow("chunked exactly") << true << 1000 << true;
    }
    void bodyLimit()
    {
        QFETCH(bool, chunked);
        QFETCH(int, size);
        QFETCH(bool, fits);
        FakeHttpServer server;
        const std::vector<FakeChunk> chunks(size_t(size / 250), FakeChunk{std::string(250, 'x')});
        FakeReply reply = chunked ? FakeReply::stream(chunks, "application/octet-stream") : FakeReply::text(std::string(size, 'x'));
        server.on("GET", "/big", reply);
        HttpRequest request = get(server, "/big");
        request.maxBodyBytes = 1000;
        if (fits) {
            QCOMPARE(test::await(Http::fetch(request)).body.size(), size);
            return;
        }
        const auto error = networkErrorOf([&] { test::await(Http::fetch(request)); });
        QVERIFY(error.has_value());
        QCOMPARE(error->kind(), Kind::bodyTooLarge);
        QVERIFY(error->detail().contains(QStringLiteral("1000")));
    }

    void readUpToCutsTheBody()
    {
        FakeHttpServer server;
        server.on("GET", "/error", FakeReply::stream({{std::string(10000, 'a')}, {std::string(10000, 'b')}, {"tail", 0ms, "never"}}, "text/html").withStatus(500));
        HttpStream stream = test::await(Http::open(get(server, "/error")));
        QCOMPARE(stream.status(), 500);
        const QByteArray head = test::await(stream.readUpTo(16384));
        QCOMPARE(head.size(), 16384);
        QVERIFY(head.startsWith("aaa") && head.endsWith("bbb"));
        QVERIFY(!test::await(stream.nextChunk()).has_value());
        QTRY_COMPARE(server.disconnects(), 1);

        server.on("GET", "/short", FakeReply::text("short"));
        HttpStream shortStream = test::await(Http::open(get(server, "/short")));
        QCOMPARE(test::await(shortStream.readUpTo(16384)), QByteArray("short"));
    }

    void abruptCloseGivesConnectionLost_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("pauseBeforeClose");
        // A close that arrives on its own after a chunked body can pass in Qt 6.4 as a normal
        // end (a race in its HTTP channel); stream readers rely on their protocol's end marker.
        QTest::newRow("chunked") << true << 0;
        QTest::newRow("declared length") << false << 0;
        QTest::newRow("declared length, close alone") << false << 50;
    }
    void abruptCloseGivesConnectionLost()
    {
        QFETCH(bool, chunked);
        QFETCH(int, pauseBeforeClose);
        FakeHttpServer server;
        FakeReply reply = FakeReply::stream({{"partial "}, {"body", 20ms}, {"", std::chrono::milliseconds(pauseBeforeClose)}}).thenClose();
        if (!chunked)
            reply.withDeclaredLength(100);
        server.on("GET", "/cut", reply);

        const auto whole = networkErrorOf([&] { test::await(Http::fetch(get(server, "/cut"))); });
        QVERIFY(whole.has_value());
        QCOMPARE(whole->kind(), Kind::connectionLost);

        // Streamed: the bytes before the failure come first.
        QByteArray received;
        const auto streamed = networkErrorOf([&] {
            HttpStream stream = test::await(Http::open(get(server, "/cut")));
            while (auto chunk = test::await(stream.nextChunk()))
                received += *chunk;
        });
        QVERIFY(streamed.has_value());
        QCOMPARE(streamed->kind(), Kind::connectionLost);
        QCOMPARE(received, QByteArray("partial body"));
    }

    void redirectsAreFollowedAndChecked()
    {
        FakeHttpServer server;
        FakeHttpServer other; // another port is another origin
        server.on("GET", "/old", FakeReply::redirect("/new", 301));
        server.on("GET", "/new", FakeReply::text("moved here"));
        server.on("GET", "/away", FakeReply::redirect(other.baseUrl().toStdString() + "/landing", 302));
        server.on("POST", "/form", FakeReply::redirect("/done", 303));
        server.on("GET", "/done", FakeReply::text("done"));
        server.on("GET", "/loop", FakeReply::redirect("/loop", 302));
        other.on("GET", "/landing", FakeReply::text("landed"));

        HttpRequest same = get(server, "/old");
        same.headers.add("Authorization", "Bearer sk-same");
        HttpResponse response = test::await(Http::fetch(same));
        QCOMPARE(response.body, QByteArray("moved here"));
        QCOMPARE(response.url, server.url("/new"));
        QCOMPARE(server.lastRequest()->header("Authorization").value_or(""), std::string("Bearer sk-same"));

        // Credentials stay with their origin.
        HttpRequest away = get(server, "/away");
        away.headers.add("Authorization", "Bearer sk-secret");
        away.headers.add("X-Api-Key", "sk-secret");
        away.headers.add("Accept", "text/plain");
        response = test::await(Http::fetch(away));
        QCOMPARE(response.body, QByteArray("landed"));
        QVERIFY(!other.lastRequest()->header("Authorization").has_value());
        QVERIFY(!other.lastRequest()->header("X-Api-Key").has_value());
        QCOMPARE(other.lastRequest()->header("Accept").value_or(""), std::string("text/plain"));

        HttpRequest strict = get(server, "/away");
        strict.redirects = RedirectPolicy::sameOrigin;
        auto error = networkErrorOf([&] { test::await(Http::fetch(strict)); });
        QVERIFY(error.has_value());
        QCOMPARE(error->kind(), Kind::redirect);

        HttpRequest manual = get(server, "/away");
        manual.redirects = RedirectPolicy::none;
        response = test::await(Http::fetch(manual));
        QCOMPARE(response.status, 302);
        QCOMPARE(response.headers.text("Location"), other.baseUrl() + QStringLiteral("/landing"));

        HttpRequest post("POST", server.url("/form"));
        post.setJsonBody({{"a", 1}});
        response = test::await(Http::fetch(post));
        QCOMPARE(response.body, QByteArray("done"));
        QCOMPARE(server.lastRequest()->method, std::string("GET"));
        QCOMPARE(server.lastRequest()->body, std::string());

        HttpRequest loop = get(server, "/loop");
        loop.maxRedirects = 3;
        error = networkErrorOf([&] { test::await(Http::fetch(loop)); });
        QVERIFY(error.has_value());
        QCOMPARE(error->kind(), Kind::redirect);
        QCOMPARE(error->code(), QNetworkReply::TooManyRedirectsError);
    }

    void refusesWhatCannotBeSentSafely_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("headerName");
        QTest::addColumn<QByteArray>("headerValue");
        QTest::newRow("file URL") << QByteArray("GET") << QStringLiteral("file:///etc/passwd") << QByteArray() << QByteArray();
        QTest::newRow("data URL") << QByteArray("GET") << QStringLiteral("data:text/plain,hi") << QByteArray() << QByteArray();
        QTest::newRow("no host") << QByteArray("GET") << QStringLiteral("http:///x") << QByteArray() << QByteArray();
        QTest::newRow("method with space") << QByteArray("GET /x") << QString() << QByteArray() << QByteArray();
        QTest::newRow("line break in value") << QByteArray("GET") << QString() << QByteArray("X-Api-Key")
                                             << QByteArray("k\r\nX-Evil: 1");
        QTest::newRow("colon in name") << QByteArray("GET") << QString() << QByteArray("X:Y") << QByteArray("v");
    }
    void refusesWhatCannotBeSentSafely()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, url);
        QFETCH(QByteArray, headerName);
        QFETCH(QByteArray, headerValue);
        FakeHttpServer server;
        HttpRequest request(method, url.isEmpty() ? server.url("/x") : QUrl(url));
        if (!headerName.isEmpty())
            request.headers.add(headerName, headerValue);
        const auto error = networkErrorOf([&] { test::await(Http::fetch(request)); });
        QVERIFY(error.has_value());
        QCOMPARE(error->kind(), Kind::invalidRequest);
        QCOMPARE(server.requestCount(), size_t(0));
    }

    void logsAndErrorsCarryNoSecrets()
    {
        LogCapture capture;
        FakeHttpServer server;
        server.on("GET", "/v1/models", FakeReply::text("nope", 401));
        HttpRequest request("GET", server.url("/v1/models?key=sk-secret-1"));
        request.headers.add("Authorization", "Bearer sk-secret-2");
        request.headers.add("x-api-key", "sk-secret-3");
        QCOMPARE(test::await(Http::fetch(request)).status, 401);

        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        HttpRequest refused("GET", QUrl(QStringLiteral("http://user:sk-secret-4@127.0.0.1:%1/x?key=sk-secret-5").arg(port)));
        const auto error = networkErrorOf([&] { test::await(Http::fetch(refused)); });
        QVERIFY(error.has_value());
        QVERIFY(!error->detail().contains(QStringLiteral("sk-secret")));
        QVERIFY(!QString::fromUtf8(error->what()).contains(QStringLiteral("sk-secret")));

        bool sawRequestLine = false;
        for (const auto &line : capture.lines()) {
            QVERIFY2(!line.message.contains(QStringLiteral("sk-secret")), qPrintable(line.message));
            sawRequestLine = sawRequestLine || line.message.contains(QStringLiteral("/v1/models"));
        }
        QVERIFY(sawRequestLine);

        HttpHeaders headers{{"Authorization", "Bearer a"}, {"X-Goog-Api-Key", "b"}, {"Cookie", "c"}, {"Accept", "d"}};
        QCOMPARE(headers.redacted(), QStringLiteral("Authorization: <redacted>\nX-Goog-Api-Key: <redacted>\n"
                                                    "Cookie: <redacted>\nAccept: d"));
    }

    void headersLookUpCaseInsensitivelyWithRepeats()
    {
        HttpHeaders headers;
        headers.add("Accept", "a");
        headers.add("accept", "b");
        headers.add("X-One", "1");
        QCOMPARE(headers.values("ACCEPT"), QList<QByteArray>({"a", "b"}));
        QCOMPARE(headers.value("Accept").value_or(""), QByteArray("a, b"));
        QVERIFY(!headers.value("Missing").has_value());
        headers.set("ACCEPT", "c");
        QCOMPARE(headers.values("accept"), QList<QByteArray>({"c"}));
        headers.remove("x-one");
        QVERIFY(!headers.contains("X-One"));
        QCOMPARE(headers.size(), 1);

        FakeHttpServer server;
        server.on("GET", "/cookies",
                  FakeReply::text("ok").withHeader("Set-Cookie", "a=1; Path=/").withHeader("Set-Cookie", "b=2"));
        const HttpResponse response = test::await(Http::fetch(get(server, "/cookies")));
        QCOMPARE(response.headers.values("set-cookie"), QList<QByteArray>({"a=1; Path=/", "b=2"}));
    }

    void cookiesAreNeverKeptOrSent()
    {
        FakeHttpServer server;
        server.on("GET", "/login", FakeReply::text("ok").withHeader("Set-Cookie", "session=s3cret"));
        server.on("GET", "/after", FakeReply::text("ok"));
        test::await(Http::fetch(get(server, "/login")));
        test::await(Http::fetch(get(server, "/after")));
        QVERIFY(!server.lastRequest()->header("Cookie").has_value());
    }

    void headRequestIgnoresDeclaredLength()
    {
        FakeHttpServer server;
        server.on("GET", "/file", FakeReply::text(std::string(5000, 'x')));
        HttpRequest request("HEAD", server.url("/file"));
        request.maxBodyBytes = 10;
        const HttpResponse response = test::await(Http::fetch(request));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.headers.text("Content-Length"), QStringLiteral("5000"));
        QVERIFY(response.body.isEmpty());
    }

    void droppingAStreamClosesTheConnection()
    {
        FakeHttpServer server;
        server.on("GET", "/events", FakeReply::stream({{"data: one\n\n"}}).thenStall());
        {
            HttpStream stream = test::await(Http::open(get(server, "/events")));
            QCOMPARE(test::await(stream.nextChunk()).value_or(""), QByteArray("data: one\n\n"));
        }
        QTRY_COMPARE(server.disconnects(), 1);
    }

    void errorDescriptionsAreLocalized_data()
    {
        QTest::addColumn<NetworkError::Kind>("kind");
        QTest::addColumn<QString>("key");
        QTest::newRow("timeout") << Kind::timeout << "network.error.timeout";
        QTest::newRow("hostNotFound") << Kind::hostNotFound << "network.error.hostNotFound";
        QTest::newRow("connectionRefused") << Kind::connectionRefused << "network.error.connectionRefused";
        QTest::newRow("connectionLost") << Kind::connectionLost << "network.error.connectionLost";
        QTest::newRow("offline") << Kind::temporaryNetworkFailure << "network.error.offline";
        QTest::newRow("tls") << Kind::tls << "network.error.tls";
        QTest::newRow("proxy") << Kind::proxy << "network.error.proxy";
        QTest::newRow("redirect") << Kind::redirect << "network.error.redirect";
        QTest::newRow("bodyTooLarge") << Kind::bodyTooLarge << "network.error.bodyTooLarge";
        QTest::newRow("invalidRequest") << Kind::invalidRequest << "network.error.invalidRequest";
        QTest::newRow("other") << Kind::other << "network.error.other";
    }
    void errorDescriptionsAreLocalized()
    {
        QFETCH(NetworkError::Kind, kind);
        QFETCH(QString, key);
        const NetworkError error(kind);
        QCOMPARE(error.localizedDescription(), localized(key));
        QVERIFY(error.localizedDescription() != key);
    }

    void qtCodesMapToKinds_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<NetworkError::Kind>("kind");
        QTest::newRow("timeout") << int(QNetworkReply::TimeoutError) << Kind::timeout;
        QTest::newRow("host") << int(QNetworkReply::HostNotFoundError) << Kind::hostNotFound;
        QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << Kind::connectionRefused;
        QTest::newRow("closed") << int(QNetworkReply::RemoteHostClosedError) << Kind::connectionLost;
        QTest::newRow("temporary") << int(QNetworkReply::TemporaryNetworkFailureError) << Kind::temporaryNetworkFailure;
        QTest::newRow("session") << int(QNetworkReply::NetworkSessionFailedError) << Kind::temporaryNetworkFailure;
        QTest::newRow("ssl") << int(QNetworkReply::SslHandshakeFailedError) << Kind::tls;
        QTest::newRow("proxy") << int(QNetworkReply::ProxyConnectionRefusedError) << Kind::proxy;
        QTest::newRow("redirects") << int(QNetworkReply::TooManyRedirectsError) << Kind::redirect;
        QTest::newRow("unknown") << int(QNetworkReply::UnknownNetworkError) << Kind::other;
    }
    void qtCodesMapToKinds()
    {
        QFETCH(int, code);
        QFETCH(NetworkError::Kind, kind);
        QCOMPARE(NetworkError::kindFor(QNetworkReply::NetworkError(code)), kind);
    }

    void oneManagerPerThread()
    {
        QNetworkAccessManager *main = &Http::manager();
        QCOMPARE(&Http::manager(), main);
        QNetworkAccessManager *worker = nullptr;
        QThread *thread = QThread::create([&] { worker = &Http::manager(); });
        thread->start();
        QVERIFY(thread->wait(5000));
        delete thread;
        QVERIFY(worker != nullptr);
        QVERIFY(worker != main);
    }
};

HALVERN_TEST(HttpClientTest)
#include "HttpClientTest.moc"
