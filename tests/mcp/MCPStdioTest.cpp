/*
 * Exercises MCPConnection over the pipes of a child process: framing of lines, matching answers to
 * requests, replies to the server's own requests, timeouts, stderr and the end of the process.
 * Tests talk either to the Node fixture server, with the handshake already done, or to a short
 * shell script that plays the server. Request ids count up from 1, and the scripts rely on that by
 * writing id 1 into their answers. The shell tests run without Node; the others skip when the
 * fixtures are missing.
 */
#include "TestRegistry.h"

#include "Await.h"
#include "DeepJson.h"
#include "MCPTestSupport.h"
#include "mcp/transport/MCPConnection.h"
#include "mcp/transport/MCPError.h"

#include <QElapsedTimer>
#include <QTest>

using namespace halvern;
using halvern::test::await;

namespace {
const nlohmann::json initializeParams = {
    { "protocolVersion", "2025-06-18" },
    { "capabilities", nlohmann::json::object() },
    { "clientInfo", { { "name", "DazirodAv" }, { "version", "1.0" } } },
};

// Returns a connection that has finished the handshake. Since initialize took id 1, the first
// request a test sends has id 2.
std::shared_ptr<MCPConnection> fixture(const QString &mode, std::function<void(QString)> onExit = {})
{
    auto connection = std::make_shared<MCPConnection>(test::nodePath(), QStringList{ test::fixtureServer(), mode },
                                                      QHash<QString, QString>{ { "PATH", qEnvironmentVariable("PATH") } });
    connection->start(std::move(onExit));
    await(connection->request("initialize", initializeParams, 20));
    // MCP expects this notification after the answer to initialize and before normal requests.
    connection->notify("notifications/initialized", nlohmann::json::object());
    return connection;
}

// The awaited bytes are only the result member of the answer, not the whole message. A result
// without text in its first content item makes get() throw, which fails the test.
QString callText(MCPConnection &connection, const QString &tool, double timeout = 10)
{
    const nlohmann::json params = { { "name", tool.toStdString() }, { "arguments", nlohmann::json::object() } };
    const QByteArray result = await(connection.request("tools/call", params, timeout));
    return QString::fromStdString(nlohmann::json::parse(result.toStdString())["content"][0]["text"].get<std::string>());
}

// Returns the MCPError, or nullopt when the call succeeds. Any other exception passes through to
// the test.
std::optional<MCPError> callFailure(MCPConnection &connection, const QString &method, const nlohmann::json &params,
                                    double timeout)
{
    try {
        await(connection.request(method, params, timeout));
    } catch (const MCPError &e) {
        return e;
    }
    return std::nullopt;
}

// A shell that answers the first line it reads with $REPLY and then waits.
std::shared_ptr<MCPConnection> scripted(const QString &script, const QHash<QString, QString> &env = {})
{
    // No handshake is done here, so the first request of the test carries id 1, and a "read l" in
    // the script consumes it.
    auto connection = std::make_shared<MCPConnection>(QStringLiteral("/bin/sh"), QStringList{ "-c", script }, env);
    connection->start();
    return connection;
}
} // namespace

class MCPStdioTest : public QObject {
    Q_OBJECT
private slots:
    void talksToAServerThroughItsNoise()
    {
        REQUIRE_PEERS();
        auto connection = fixture("plain");
        QVERIFY(connection->isRunning());
        const QByteArray list = await(connection->request("tools/list", {}, 10));
        QVERIFY(list.contains("\"echo\""));
        // Our answers to the server's own requests: a ping gets an empty result, others -32601.
        QCOMPARE(callText(*connection, "ping_client"), QStringLiteral("pong"));
        // The server sends its own request while our call is still open, so the connection has to
        // answer in the middle of a pending request.
        QCOMPARE(callText(*connection, "ask_client"), QStringLiteral("refused: -32601"));
        // A long answer line (under the limit) arrives whole.
        const std::string big(512 * 1024, 'y');
        const nlohmann::json params = { { "name", "echo" }, { "arguments", { { "text", big } } } };
        // 512 KiB is more than a Linux pipe holds by default (64 KiB), so the line has to be put
        // together from several reads.
        const QByteArray answer = await(connection->request("tools/call", params, 20));
        QCOMPARE(nlohmann::json::parse(answer.toStdString())["content"][0]["text"].get<std::string>(), "echo: " + big);
        connection->stop(0.5);
        QVERIFY(!connection->isRunning());
    }

    void aTimeoutCancelsTheRequestAtTheServer()
    {
        REQUIRE_PEERS();
        auto connection = fixture("plain");
        const nlohmann::json params = { { "name", "hang" }, { "arguments", nlohmann::json::object() } };
        const std::optional<MCPError> error = callFailure(*connection, "tools/call", params, 0.3);
        QVERIFY(error);
        QCOMPARE(error->kind(), MCPError::Kind::timeout);
        // The 2 is the id of the timed-out call, after initialize with 1. The fixture writes this
        // line when the cancellation reaches it, which can be after the call has failed here,
        // hence the polling.
        QTRY_VERIFY(connection->stderrTail().contains("cancelled 2 timeout"));
        // The connection is still usable afterwards.
        QCOMPARE(callText(*connection, "echo"), QStringLiteral("echo: "));
        connection->stop(0.5);
    }

    void aServerDyingMidCallFailsTheCall()
    {
        REQUIRE_PEERS();
        // Declared before the connection because the callback refers to it, so it is destroyed
        // after the connection.
        QString exitText;
        auto connection = fixture("plain", [&](QString text) { exitText = text; });
        // Read while the server lives, because the group is checked after its death.
        const qint64 group = connection->processId();
        const nlohmann::json params = { { "name", "die" }, { "arguments", nlohmann::json::object() } };
        const std::optional<MCPError> error = callFailure(*connection, "tools/call", params, 10);
        QVERIFY(error);
        QCOMPARE(error->kind(), MCPError::Kind::exited);
        QCOMPARE(error->payload(), QStringLiteral("dying on purpose"));
        // Polled, so the test assumes no order between the failed call and the exit callback.
        QTRY_COMPARE(exitText, QStringLiteral("dying on purpose"));
        QVERIFY(!connection->isRunning());
        QTRY_VERIFY(!test::groupAlive(group));
        // Writing to it now fails at once.
        QCOMPARE(callFailure(*connection, "tools/list", {}, 5)->kind(), MCPError::Kind::exited);
    }

    void anEndlessLineEndsTheServer()
    {
        REQUIRE_PEERS();
        QString exitText;
        auto connection = fixture("plain", [&](QString text) { exitText = text; });
        // The limit is lowered to 2 MiB so that an answer of 3 MiB crosses it.
        connection->setMaxLineBytes(2 * 1024 * 1024);
        const nlohmann::json params = { { "name", "huge" }, { "arguments", { { "mib", 3 } } } };
        const std::optional<MCPError> error = callFailure(*connection, "tools/call", params, 20);
        QVERIFY(error);
        QCOMPARE(error->kind(), MCPError::Kind::exited);
        // The server did not quit by itself here, so the payload gives the reason for ending it
        // instead of stderr text.
        QVERIFY(error->payload().contains("longer than"));
        // The exit callback gets the same reason, unlike after a stop() that the caller asked for.
        QTRY_VERIFY(exitText.contains("longer than"));
    }

    // The server and the helper it started both ignore SIGTERM: SIGKILL follows for the group.
    void stopEndsAServerThatIgnoresTerm()
    {
        REQUIRE_PEERS();
        bool exitReported = false;
        auto connection = fixture("ignore-term", [&](QString) { exitReported = true; });
        // The helper must be running before the stop, or the test would not show that the whole
        // group is ended.
        QTRY_VERIFY(connection->stderrTail().contains("helper"));
        const qint64 group = connection->processId();
        const nlohmann::json params = { { "name", "hang" }, { "arguments", nlohmann::json::object() } };
        // The 60 s timeout lies far beyond the test's length, so only the stop can end this
        // request.
        auto pending = connection->request("tools/call", params, 60);
        QElapsedTimer timer;
        timer.start();
        connection->stop();
        // Far below the 2 s grace a waiting stop would take.
        QVERIFY(timer.elapsed() < 1000);
        try {
            await(pending, 10000);
            QFAIL("the request should fail");
        } catch (const MCPError &e) {
            QCOMPARE(e.kind(), MCPError::Kind::exited);
        }
        // The request fails only when the server is really gone, after the 2 s grace and the
        // SIGKILL. The bound leaves 200 ms of tolerance.
        QVERIFY(timer.elapsed() >= 1800);
        QTRY_VERIFY_WITH_TIMEOUT(!test::groupAlive(group), 5000);
        // A stop that the caller asked for is not reported as an exit.
        QVERIFY(!exitReported);
    }

    void stopWithAGraceReturnsWithinIt()
    {
        REQUIRE_PEERS();
        auto connection = fixture("ignore-term");
        QTRY_VERIFY(connection->stderrTail().contains("helper"));
        const qint64 group = connection->processId();
        QElapsedTimer timer;
        timer.start();
        connection->stop(0.5);
        // The bound allows for the 0.5 s grace and some delay but stays below 2 s, so a stop that
        // fell back to the usual grace would fail here.
        QVERIFY(timer.elapsed() < 1600);
        QTRY_VERIFY_WITH_TIMEOUT(!test::groupAlive(group), 3000);
    }

    void framing_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("result");   // the result text, when the call succeeds
        QTest::addColumn<QString>("failure");  // else the failure's payload ("timeout" for a timeout)
        // Bytes are collected until a newline arrives, so three writes make one message.
        QTest::newRow("split across writes")
            << "read l; printf '{\"jsonrpc\":\"2.0\",'; sleep 0.1; printf '\"id\":1,'; sleep 0.1; printf '\"result\":{\"x\":1}}\\n'; sleep 5"
            << "{\"x\":1}" << "";
        // The junk line and the answer to the unknown id 5 are skipped. Ids compare as numbers, so
        // 1.0 matches request 1.
        QTest::newRow("two answers in one write, noise between")
            << "read l; printf 'junk\\n{\"jsonrpc\":\"2.0\",\"id\":5,\"result\":{}}\\n{\"jsonrpc\":\"2.0\",\"id\":1.0,\"result\":[1]}\\n'; sleep 5"
            << "[1]" << "";
        // The text "1" is not the number 1, so the request runs into its timeout. The sleep keeps
        // the shell alive; otherwise the failure would be an exit.
        QTest::newRow("text id never matches")
            << "read l; printf '{\"jsonrpc\":\"2.0\",\"id\":\"1\",\"result\":{}}\\n'; sleep 5" << "" << "timeout";
        QTest::newRow("error without message")
            << "read l; printf '{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32000}}\\n'; sleep 5" << "" << "MCP error";
        // An error that is null does not count as an error, and the missing result becomes an
        // empty object.
        QTest::newRow("neither result nor error object")
            << "read l; printf '{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":null}\\n'; sleep 5" << "{}" << "";
        // A scalar result is replaced by an empty object, while the array in the row above passes
        // unchanged.
        QTest::newRow("scalar result") << "read l; printf '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":3}\\n'; sleep 5" << "{}" << "";
        // The exit code is used only when stderr is empty; in the next row the stderr line wins
        // over code 2.
        QTest::newRow("exit 1 with empty stderr") << "read l; exit 1" << "" << "exit code 1";
        QTest::newRow("exit with a stderr line") << "read l; echo 'bad config' >&2; exit 2" << "" << "bad config";
    }
    void framing()
    {
        QFETCH(QString, script);
        QFETCH(QString, result);
        QFETCH(QString, failure);
        auto connection = scripted(script);
        // Each row fills only one of the two columns. A call that succeeds unexpectedly is
        // compared with an empty result, and one that fails unexpectedly with an empty failure, so
        // either mismatch is caught.
        try {
            const QByteArray answer = await(connection->request("m", {}, 1.0));
            QCOMPARE(QString::fromUtf8(answer), result);
        } catch (const MCPError &e) {
            QCOMPARE(e.kind() == MCPError::Kind::timeout ? QStringLiteral("timeout") : e.payload(), failure);
        }
        connection->stop(0.2);
    }

    void serverRequestsAreAnswered()
    {
        // The shell asks two questions, then sends back our two replies as the answer's result.
        const QString script = "printf '{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\\n"
                               "{\"jsonrpc\":\"2.0\",\"id\":\"q\",\"method\":\"sampling/createMessage\"}\\n'; "
                               "n=0; out=''; while [ $n -lt 3 ]; do read l; n=$((n+1)); "
                               "case \"$l\" in *method*) ;; *) out=\"$out,$l\";; esac; done; "
                               "printf '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[%s]}\\n' \"${out#,}\"; sleep 5";
        // The loop reads three lines: our request, dropped because it contains "method", and the
        // two replies. The pattern is case-sensitive, so "Method not found" is kept. The text
        // becomes ",r1,r2", and ${out#,} removes the first comma to give the result [r1,r2].
        auto connection = scripted(script);
        const QByteArray answer = await(connection->request("m", {}, 5));
        const nlohmann::json replies = nlohmann::json::parse(answer.toStdString());
        QCOMPARE(replies[0], nlohmann::json({ { "jsonrpc", "2.0" }, { "id", 7 }, { "result", nlohmann::json::object() } }));
        // The id goes back as the server sent it, text staying text.
        QCOMPARE(replies[1]["id"], nlohmann::json("q"));
        QCOMPARE(replies[1]["error"], nlohmann::json({ { "code", -32601 }, { "message", "Method not found" } }));
        connection->stop(0.2);
    }

    // A request nested past the JSON depth limit is skipped like a line that is not JSON: it is
    // neither answered nor copied into an answer, and the next request is answered as usual.
    void tooDeepLinesAreSkipped_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("257 levels") << 256; // the message object is the first level
        QTest::newRow("15000 levels (30 KB)") << 15000;
    }
    void tooDeepLinesAreSkipped()
    {
        QFETCH(int, depth);
        const QString width = QString::number(depth);
        // For 256, printf '%0256d' 0 writes 256 zeros and tr turns them into brackets. The deep
        // ping goes out before the ping with id 7, and the loop collects replies until it sees
        // that id, so a reply to the deep one would be caught on the way.
        const QString script = "o=$(printf '%0" + width + "d' 0 | tr 0 '['); c=$(printf '%0" + width + "d' 0 | tr 0 ']'); "
            "printf '{\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"id\":%s%s}\\n' \"$o\" \"$c\"; "
            "printf '{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\\n'; "
            "out=''; while read l; do case \"$l\" in *method*) ;; *) out=\"$out,$l\";; esac; "
            "case \"$l\" in *'\"id\":7'*) break;; esac; done; "
            "printf '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[%s]}\\n' \"${out#,}\"; sleep 5";
        auto connection = scripted(script);
        const QByteArray answer = await(connection->request("m", {}, 5));
        const nlohmann::json replies = nlohmann::json::parse(answer.toStdString());
        // Exactly one reply is expected; an error reply to the deep line would make the array
        // longer.
        QCOMPARE(replies, nlohmann::json::array({ { { "jsonrpc", "2.0" }, { "id", 7 }, { "result", nlohmann::json::object() } } }));
        connection->stop(0.2);
    }

    void keepsTheLast500CharactersOfStderr()
    {
        // This writes 1200 letters "a" and then "b", 1201 characters in all, so the tail should be
        // 499 "a" and the "b".
        auto connection = scripted("printf '%01200d' 0 | tr 0 a >&2; printf b >&2; sleep 5");
        // A pipe keeps its order, so once the "b" is there everything before it has arrived and
        // the size is final.
        QTRY_VERIFY(connection->stderrTail().endsWith("b"));
        QCOMPARE(connection->stderrTail().size(), 500);
        connection->stop(0.2);
    }

    void aCommandThatCannotStart()
    {
        MCPConnection connection("/nonexistent/server", {}, {});
        // The failure comes out of start() itself, so a caller sees it before sending any request.
        QVERIFY_THROWS_EXCEPTION(LocalizedError, connection.start());
        QVERIFY(!connection.isRunning());
    }
};

HALVERN_TEST(MCPStdioTest)
#include "MCPStdioTest.moc"
