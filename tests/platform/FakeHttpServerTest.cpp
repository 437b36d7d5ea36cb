#include "Await.h"
#include "FakeHttpServer.h"
#include "TestRegistry.h"

#include "platform/net/HttpClient.h"

#include <QElapsedTimer>
#include <QTest>

#include <set>

using namespace halvern;
using namespace halvern::fakes;
using namespace std::chrono_literals;

// The fake itself: what later provider and service fakes rely on.
class FakeHttpServerTest : public QObject {
    Q_OBJECT
private slots:
    void stopEndsStalledRepliesPromptly()
    {
        auto server = std::make_unique<FakeHttpServer>();
        server->on("GET", "/stall",
                   FakeReply::stream({{"data: one\n\n"}, {"never", 0ms, "closed"}}).withDeclaredLength(100).thenStall());
        HttpStream stream = test::await(Http::open(HttpRequest("GET", server->url("/stall"))));
        QCOMPARE(test::await(stream.nextChunk()).value_or(""), QByteArray("data: one\n\n"));

        QElapsedTimer clock;
        clock.start();
        server.reset(); // the client is still connected and waiting
        QVERIFY2(clock.elapsed() < 1000, "a waiting reply must not hold the shutdown");
        try {
            while (test::await(stream.nextChunk())) {
            }
            QFAIL("the dropped connection must be an error");
        } catch (const NetworkError &e) {
            QCOMPARE(e.kind(), NetworkError::Kind::connectionLost);
        }
    }

    void logsConcurrentRequests()
    {
        FakeHttpServer server;
        server.on("POST", "/n", [](const FakeRequest &request) { return FakeReply::text(request.body); });
        std::vector<QCoro::Task<HttpResponse>> tasks;
        for (int i = 0; i < 20; ++i) {
            HttpRequest request("POST", server.url("/n"));
            request.body = QByteArray::number(i);
            tasks.push_back(Http::fetch(request));
        }
        std::set<std::string> bodies;
        for (auto &task : tasks)
            bodies.insert(test::await(task).body.toStdString());
        QCOMPARE(bodies.size(), size_t(20));
        QVERIFY(server.waitForRequests(20, 1s));
        std::set<std::string> logged;
        for (const auto &request : server.requests())
            logged.insert(request.body);
        QCOMPARE(logged, bodies);
    }

    void handlersFallbackAndFailures()
    {
        FakeHttpServer server;
        server.on("GET", "/boom", [](const FakeRequest &) -> FakeReply { throw std::runtime_error("scripted"); });
        QCOMPARE(test::await(Http::fetch(HttpRequest("GET", server.url("/boom")))).status, 500);

        server.setFallback([](const FakeRequest &request) { return FakeReply::text("fallback " + request.path, 418); });
        const HttpResponse response = test::await(Http::fetch(HttpRequest("GET", server.url("/any/where?q=1"))));
        QCOMPARE(response.status, 418);
        QCOMPARE(response.body, QByteArray("fallback /any/where"));
        QCOMPARE(server.lastRequest()->query, std::string("q=1"));

        server.clearRoutes();
        QCOMPARE(test::await(Http::fetch(HttpRequest("GET", server.url("/boom")))).status, 404);
        QCOMPARE(server.requestCount(), size_t(3));
    }
};

HALVERN_TEST(FakeHttpServerTest)
#include "FakeHttpServerTest.moc"
