/*
 * Runs MCPHTTPConnection against scripted HTTP servers and checks what it sends, which answers it
 * accepts, and how it fails. Each test declares its server before the connection, so the server is
 * still there when the connection goes. call() returns the result as bytes, while failure() turns
 * an exception into its text and kind. Request ids count up from 1 on each connection, and the
 * fixed answers with id 1 rely on being the reply to its first request.
 */
#include "TestRegistry.h"

#include "Await.h"
#include "DeepJson.h"
#include "FakeHttpServer.h"
#include "mcp/transport/MCPError.h"
#include "mcp/transport/MCPHTTPConnection.h"
#include "platform/i18n/Localization.h"

#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using namespace std::chrono_literals;
using halvern::test::await;

namespace {
// Copies the id from the request, because an answer with another id is not accepted, as the "other
// id" row below shows.
FakeReply rpcResult(const FakeRequest &request, const nlohmann::json &result)
{
    return FakeReply::json({ { "jsonrpc", "2.0" }, { "id", request.json()["id"] }, { "result", result } });
}

// Waits for the answer and lets errors through as exceptions. The params are an empty object.
QByteArray call(MCPHTTPConnection &connection, const QString &method, double timeout = 5)
{
    return await(connection.request(method, nlohmann::json::object(), timeout));
}

// The description of what the request failed with, and its kind when it is an MCPError.
std::pair<QString, std::optional<MCPError::Kind>> failure(MCPHTTPConnection &connection, const QString &method,
                                                          double timeout = 5)
{
    // MCPError is caught first so that its kind is kept. Other localized errors give only their
    // text, and a call that succeeds gives "no failure" with no kind.
    try {
        call(connection, method, timeout);
    } catch (const MCPError &e) {
        return { e.localizedDescription(), e.kind() };
    } catch (const LocalizedError &e) {
        return { e.localizedDescription(), std::nullopt };
    }
    return { QStringLiteral("no failure"), std::nullopt };
}
} // namespace

class MCPHttpTest : public QObject {
    Q_OBJECT
private slots:
    void sessionHeadersAndDelete()
    {
        FakeHttpServer server;
        server.on("POST", "/mcp", [](const FakeRequest &request) {
            // Only the initialize answer carries the session id, written in lower case, because
            // header names do not depend on case.
            if (request.json()["method"] == "initialize")
                return rpcResult(request, { { "protocolVersion", "2025-06-18" } }).withHeader("mcp-session-id", "abc");
            return rpcResult(request, { { "ok", true } });
        });
        auto connection = std::make_shared<MCPHTTPConnection>(server.url("/mcp"), QHash<QString, QString>{ { "X-Key", "k" } });
        QVERIFY(connection->isRunning());
        call(*connection, "initialize");
        QCOMPARE(connection->sessionID(), QStringLiteral("abc"));
        QCOMPARE(call(*connection, "tools/list"), QByteArray("{\"ok\":true}"));

        const std::vector<FakeRequest> requests = server.requests();
        QCOMPARE(requests.size(), size_t(2));
        // The session id is not known until the first answer arrives, so the first request cannot
        // carry it.
        QVERIFY(!requests[0].header("Mcp-Session-Id"));
        QCOMPARE(requests[1].header("Mcp-Session-Id"), std::optional<std::string>("abc"));
        QCOMPARE(requests[1].header("MCP-Protocol-Version"), std::optional<std::string>("2025-06-18"));
        QCOMPARE(requests[1].header("Accept"), std::optional<std::string>("application/json, text/event-stream"));
        QCOMPARE(requests[1].header("X-Key"), std::optional<std::string>("k"));
        const nlohmann::json body = requests[1].json();
        // The second request on this connection, so its id is 2. Empty params are still sent as an
        // object and not left out.
        QCOMPARE(body["id"], nlohmann::json(2));
        QCOMPARE(body["params"], nlohmann::json::object());

        connection->stop();
        QVERIFY(!connection->isRunning());
        // The DELETE may arrive after stop() has returned, so the count is polled instead of read
        // once.
        QTRY_COMPARE(server.requestCount(), size_t(3));
        const FakeRequest deletion = *server.lastRequest();
        QCOMPARE(deletion.method, std::string("DELETE"));
        QCOMPARE(deletion.header("Mcp-Session-Id"), std::optional<std::string>("abc"));
        QCOMPARE(deletion.header("X-Key"), std::optional<std::string>("k"));
        // The DELETE has no body, so it must not announce a content type, while the user's headers
        // still go with it.
        QVERIFY(!deletion.header("Content-Type"));
        QCOMPARE(failure(*connection, "x").first, MCPError::exited("connection closed").localizedDescription());
    }

    void stopWithoutSessionSendsNothing()
    {
        FakeHttpServer server;
        server.on("POST", "/mcp", [](const FakeRequest &request) { return rpcResult(request, nlohmann::json::object()); });
        auto connection = std::make_shared<MCPHTTPConnection>(server.url("/mcp"), QHash<QString, QString>());
        call(*connection, "initialize");
        connection->stop();
        // That nothing was sent cannot be waited for, so a late request gets 200 ms to show up
        // before the count is read.
        QTest::qWait(200);
        QCOMPARE(server.requestCount(), size_t(1));
    }

    // The user's value takes the place of the built-in Accept value; the two are not joined.
    void aUserHeaderReplacesADefault()
    {
        FakeHttpServer server;
        server.on("POST", "/mcp", [](const FakeRequest &request) { return rpcResult(request, nlohmann::json::object()); });
        auto connection = std::make_shared<MCPHTTPConnection>(server.url("/mcp"), QHash<QString, QString>{ { "Accept", "application/json" } });
        call(*connection, "tools/list");
        QCOMPARE(server.lastRequest()->header("Accept"), std::optional<std::string>("application/json"));
    }

    void answers_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("result"); // empty: invalidResponse
        // The ping has its own id, 9, and is passed over. The answer is spread over two data
        // lines, which are joined before parsing, and the comment line is ignored. No blank line
        // follows the answer, so the end of the stream must complete the event too.
        QTest::newRow("event stream with a ping first")
            << "text/event-stream"
            << "event: message\r\ndata: {\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"ping\"}\r\n\r\n: comment\r\n"
               "data: {\"jsonrpc\":\"2.0\",\"id\":1,\r\ndata: \"result\":{\"a\":1}}\r\n"
            << "{\"a\":1}";
        // Id "1" as text counts as the number 1 that was sent.
        QTest::newRow("text id") << "application/json" << "{\"jsonrpc\":\"2.0\",\"id\":\"1\",\"result\":{\"b\":2}}" << "{\"b\":2}";
        // An error of null is no error, and a missing result is read as an empty object.
        QTest::newRow("no result member") << "application/json" << "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":null}" << "{}";
        // A batch is refused even though it contains a matching answer, since the body has to be a
        // single object.
        QTest::newRow("batch") << "application/json" << "[{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}]" << "";
        QTest::newRow("other id") << "application/json" << "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}" << "";
        QTest::newRow("not json") << "application/json" << "hello" << "";
        // Nesting past the JSON depth limit reads like text that is not JSON.
        const auto deepResult = [](int depth) {
            return QString::fromStdString("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"a\":" + test::nestedArrays(depth) + "}}");
        };
        // The outer object and the result object add two levels to the arrays: 254 + 2 = 256 is
        // still accepted, and 255 + 2 = 257 in the next row is not.
        QTest::newRow("result 254 levels deep") << "application/json" << deepResult(254)
                                               << QString::fromStdString("{\"a\":" + test::nestedArrays(254) + "}");
        QTest::newRow("result 255 levels deep") << "application/json" << deepResult(255) << "";
        QTest::newRow("result 15000 levels deep") << "application/json" << deepResult(15000) << "";
        QTest::newRow("event stream, result 15000 levels deep") << "text/event-stream"
                                                                << "data: " + deepResult(15000) + "\n\n" << "";
        // An event that cannot be parsed is skipped and does not end the call, so the answer after
        // it is still found.
        QTest::newRow("event stream, a deep event before the answer")
            << "text/event-stream"
            << "data: {\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"id\":" + QString::fromStdString(test::nestedArrays(15000))
                   + "}\n\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"a\":1}}\n\n"
            << "{\"a\":1}";
    }
    void answers()
    {
        QFETCH(QString, contentType);
        QFETCH(QString, body);
        QFETCH(QString, result);
        FakeHttpServer server;
        server.on("POST", "/mcp", FakeReply::text(body.toStdString(), 200, contentType.toStdString()));
        auto connection = std::make_shared<MCPHTTPConnection>(server.url("/mcp"), QHash<QString, QString>());
        // An empty result column means that the call has to fail with invalidResponse. Otherwise
        // the result is compared as compact JSON text.
        if (result.isEmpty())
            QCOMPARE(failure(*connection, "m").second, MCPError::Kind::invalidResponse);
        else
            QCOMPARE(QString::fromUtf8(call(*connection, "m")), result);
    }

    void errors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        const QString http500 = localizedFormat("mcp.error.http", { 500 });
        // The body follows the status text after a colon, without its line break. The 401 row has
        // no body, so the colon is missing too.
        QTest::newRow("500 with a line") << 500 << "boom\n" << http500 + ": boom";
        QTest::newRow("401 empty") << 401 << "" << localizedFormat("mcp.error.http", { 401 });
        // An error without a message falls back to a fixed text; the next row shows that a given
        // message is used as it is.
        QTest::newRow("rpc error") << 200 << "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32000}}" << "MCP error";
        QTest::newRow("rpc error message") << 200 << "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":1,\"message\":\"nope\"}}" << "nope";
    }
    void errors()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        // Guards the table: if the text were missing, the expected and actual messages could both
        // contain the bare key and match without proving anything.
        QVERIFY(!localizedFormat("mcp.error.http", { 500 }).contains("mcp.error"));
        FakeHttpServer server;
        server.on("POST", "/mcp", FakeReply::text(body.toStdString(), status, "application/json"));
        auto connection = std::make_shared<MCPHTTPConnection>(server.url("/mcp"), QHash<QString, QString>());
        const auto [text, kind] = failure(*connection, "m");
        // A bad HTTP status and a JSON-RPC error inside a 200 answer both count as errors from the
        // server.
        QCOMPARE(kind, MCPError::Kind::server);
        QCOMPARE(text, message);
    }

    void notFoundEndsTheSession()
    {
        FakeHttpServer server;
        // The queued reply serves the first POST, and the handler below answers those after it.
        // The session therefore exists before the 404 arrives.
        server.enqueue("POST", "/mcp", FakeReply::json({ { "jsonrpc", "2.0" }, { "id", 1 }, { "result", nlohmann::json::object() } })
                                           .withHeader("Mcp-Session-Id", "s1"));
        server.on("POST", "/mcp", FakeReply::text("gone", 404));
        auto connection = std::make_shared<MCPHTTPConnection>(server.url("/mcp"), QHash<QString, QString>());
        call(*connection, "initialize");
        QCOMPARE(failure(*connection, "tools/list").second, MCPError::Kind::server);
        // The 404 closes the connection for good. The next call fails on its own side, so the
        // count stays at two requests.
        QVERIFY(!connection->isRunning());
        QCOMPARE(failure(*connection, "tools/list").first, MCPError::exited("connection closed").localizedDescription());
        QCOMPARE(server.requestCount(), size_t(2));
    }

    // The user's headers (tokens) are meant for the configured origin only.
    void redirectsToAnotherOriginDropUserHeaders()
    {
        FakeHttpServer other;
        other.on("POST", "/mcp", [](const FakeRequest &request) { return rpcResult(request, nlohmann::json::object()); });
        FakeHttpServer server;
        // Two hops: /old leads to /mcp on the same server, then to a second server, which is
        // another origin because its port differs. Status 307 and 308 keep the method and the
        // body, so the JSON call must arrive intact at the end.
        server.on("POST", "/old", FakeReply::redirect("/mcp", 307));
        server.on("POST", "/mcp", FakeReply::redirect(other.url("/mcp").toString().toStdString(), 308));
        auto connection = std::make_shared<MCPHTTPConnection>(server.url("/old"), QHash<QString, QString>{ { "X-Secret", "s" } });
        call(*connection, "tools/list");
        const std::vector<FakeRequest> here = server.requests();
        QCOMPARE(here.size(), size_t(2));
        // The first hop stays within the origin, so the user's header is still sent.
        QCOMPARE(here[1].header("X-Secret"), std::optional<std::string>("s"));
        QCOMPARE(here[1].json()["method"], nlohmann::json("tools/list"));
        const FakeRequest there = *other.lastRequest();
        QVERIFY(!there.header("X-Secret"));
        // The connection's own headers are sent to the new origin as well; only the user's are
        // held back. The version is present although initialize was never called.
        QCOMPARE(there.header("MCP-Protocol-Version"), std::optional<std::string>("2025-06-18"));
        QCOMPARE(there.json()["method"], nlohmann::json("tools/list"));
    }

    // What a server can make us hold is bounded, in JSON and in event-stream answers.
    void bodiesAreBounded_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::newRow("json") << "application/json";
        QTest::newRow("event stream") << "text/event-stream";
    }
    void bodiesAreBounded()
    {
        QFETCH(QString, contentType);
        FakeHttpServer server;
        // Eight chunks of 300 KiB make 2400 KiB against a limit of 1024 KiB, which is passed in
        // the fourth chunk. Spaces contain no line end, so the event-stream case is one line that
        // never finishes.
        const std::string padding(300 * 1024, ' ');
        std::vector<FakeChunk> chunks;
        for (int i = 0; i < 8; ++i)
            chunks.push_back({ padding });
        server.on("POST", "/mcp", FakeReply::stream(chunks, contentType.toStdString()));
        auto connection = std::make_shared<MCPHTTPConnection>(server.url("/mcp"), QHash<QString, QString>());
        connection->setMaxBodyBytes(1024 * 1024);
        // Caught here directly, because failure() would keep only the text of a NetworkError and
        // lose the kind that is checked.
        try {
            call(*connection, "tools/call");
            QFAIL("expected a failure");
        } catch (const NetworkError &e) {
            QCOMPARE(e.kind(), NetworkError::Kind::bodyTooLarge);
        }
    }

    // A server that keeps the answer open cannot hold a call beyond its deadline.
    void oneDeadlinePerCall()
    {
        FakeHttpServer server;
        // Forty chunks 100 ms apart keep the stream going for about 4 s. A timeout that restarted
        // with each chunk would never fire.
        std::vector<FakeChunk> trickle;
        for (int i = 0; i < 40; ++i)
            trickle.push_back({ ": keep-alive\n", 100ms });
        server.on("POST", "/mcp", FakeReply::stream(trickle));
        auto connection = std::make_shared<MCPHTTPConnection>(server.url("/mcp"), QHash<QString, QString>());
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(failure(*connection, "tools/call", 0.6).second, MCPError::Kind::timeout);
        // Ending within 3 s shows that the 0.6 s deadline cut the call off before the stream had
        // finished, with room for a slow machine.
        QVERIFY(timer.elapsed() < 3000);
    }
};

HALVERN_TEST(MCPHttpTest)
#include "MCPHttpTest.moc"
