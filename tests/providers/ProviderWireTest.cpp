/*
 * Reads scripted replies over a local HTTP connection and checks that the accumulators rebuild the
 * parts, stop reason and token usage behind them. One script per wire format describes the reply;
 * the fake server turns it into a stream or a whole JSON body, readChat and readMessages feed a
 * stream line by line into an accumulator, and describe flattens the result for comparison. The
 * last test runs the official Node clients against the same scripts, so that the fake itself is
 * held to the real formats. Scripts and expected values are shared between tests and must change
 * together.
 */
#include "Await.h"
#include "FakeHttpServer.h"
#include "ProviderFake.h"
#include "ProviderTestSupport.h"
#include "SourcePaths.h"
#include "TestRegistry.h"

#include "providers/AnthropicStreamAccumulator.h"
#include "providers/OpenAIStreamAccumulator.h"
#include "providers/ProviderRequests.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace halvern;
using namespace halvern::AIService;
using namespace halvern::fakes;
using namespace halvern::test;

namespace {

// The reply behind chatParts, with each text in fragments that the accumulator has to join: the
// arguments of call_A come as {"path" and :"a.txt"}. The second call checks that fragments of
// different calls are kept apart.
ChatScript chatScript(const std::string &lineEnd = "\n")
{
    ChatScript script;
    script.reasoning = {"Let me ", "check."};
    script.text = {"Reading ", "the file", "…"};
    script.toolCalls = {{"call_A", "read", {"{\"path\"", ":\"a.txt\"}"}}, {"call_B", "ls", {"{}"}}};
    script.finishReason = "tool_calls";
    script.usage = std::pair(21, 9);
    script.lineEnd = lineEnd;
    return script;
}

// The reply behind messagesParts. The tool input is cut inside a key, as {"pa, th": and "."}, so
// no fragment can be parsed alone; only the joined text {"path":"."} is valid JSON.
MessagesScript messagesScript(const std::string &lineEnd = "\n")
{
    MessagesScript script;
    script.thinking = {"Plan: ", "list."};
    script.signature = "sig-123";
    script.text = {"Listing", " now."};
    script.toolUses = {{"toolu_A", "ls", {"{\"pa", "th\":", "\".\"}"}}};
    script.stopReason = "tool_use";
    script.inputTokens = 10;
    // Cached tokens are given apart from the 10 fresh ones, but the accumulator is expected to
    // report the sum, 15.
    script.cacheReadInputTokens = 5;
    script.outputTokens = 33;
    script.lineEnd = lineEnd;
    return script;
}

HttpRequest streamedPost(const FakeHttpServer &server, const char *path)
{
    HttpRequest request("POST", server.url(QString::fromLatin1(path)));
    request.setJsonBody({{"stream", true}});
    return request;
}

struct ChatResult {
    OpenAIStreamAccumulator acc{QStringLiteral("abcd1234")};
    bool sawDone = false;
};

// Reads until the done marker or the end of the stream, whichever comes first; sawDone tells the
// two apart. The callback returns false to stop reading, and lines that are neither an event nor
// the marker are passed over. Errors from the stream leave this function as exceptions.
ChatResult readChat(const FakeHttpServer &server)
{
    ChatResult result;
    HttpStream stream = await(openStream(streamedPost(server, "/v1/chat/completions")));
    await(readEventLines(stream, [&](const SSEEvent &line) {
        if (line.kind == SSELine::Kind::done) {
            result.sawDone = true;
            return false;
        }
        if (line.kind == SSELine::Kind::event)
            result.acc.ingestOpenAIChunk(line.object);
        return true;
    }));
    return result;
}

AnthropicStreamAccumulator readMessages(const FakeHttpServer &server)
{
    AnthropicStreamAccumulator acc(QStringLiteral("abcd1234"));
    HttpStream stream = await(openStream(streamedPost(server, "/v1/messages")));
    await(readEventLines(stream, [&](const SSEEvent &line) {
        // The return value of ingestAnthropicEvent is inverted: true from it means that the
        // message is complete, while true from this callback means read on. Lines that are not
        // events never reach the accumulator.
        return line.kind != SSELine::Kind::event || !acc.ingestAnthropicEvent(line.object);
    }));
    return acc;
}

// What the two scripts must read back as, one line per part: reasoning first, then text, then the
// tool calls in their order.
const QStringList chatParts{"reasoning:Let me check.", "text:Reading the file…", "call:call_A:read:{\"path\":\"a.txt\"}",
                            "call:call_B:ls:{}"};
const QStringList messagesParts{"reasoning:Plan: list.|sig=sig-123", "text:Listing now.", "call:toolu_A:ls:{\"path\":\".\"}"};

} // namespace

class ProviderWireTest : public QObject {
    Q_OBJECT
private slots:
    void chatCompletionsStreams_data()
    {
        QTest::addColumn<QString>("lineEnd");
        QTest::addColumn<int>("piece"); // bytes per transfer chunk; 0: one chunk per event
        QTest::newRow("LF, one chunk per event") << "\n" << 0;
        // Pieces of 7 bytes ignore event borders, so a line, or even its CR LF pair, can be split
        // between two chunks.
        QTest::newRow("CRLF in 7-byte pieces") << "\r\n" << 7;
        // Each byte is sent in a chunk of its own, so the three UTF-8 bytes of the … in the text
        // are split too and must be put together before decoding.
        QTest::newRow("CR in 1-byte pieces") << "\r" << 1;
    }
    void chatCompletionsStreams()
    {
        QFETCH(QString, lineEnd);
        QFETCH(int, piece);
        FakeHttpServer server;
        FakeReply reply = ProviderFake::chatCompletionsStream(chatScript(lineEnd.toStdString()));
        // A piece of 0 sends the reply as the fake built it; only other values cut it up again.
        server.on("POST", "/v1/chat/completions", piece ? ProviderFake::rechunked(reply, size_t(piece)) : reply);
        const ChatResult result = readChat(server);
        QVERIFY(result.sawDone);
        QCOMPARE(describe(result.acc.parts()), chatParts);
        QCOMPARE(result.acc.finishReason, std::optional(QStringLiteral("tool_calls")));
        QCOMPARE(result.acc.usage, std::optional(TokenUsage(21, 9)));
    }

    void messagesStreams_data()
    {
        QTest::addColumn<QString>("lineEnd");
        QTest::addColumn<int>("piece");
        QTest::newRow("LF, one chunk per event") << "\n" << 0;
        QTest::newRow("CRLF in 5-byte pieces") << "\r\n" << 5;
    }
    void messagesStreams()
    {
        QFETCH(QString, lineEnd);
        QFETCH(int, piece);
        FakeHttpServer server;
        FakeReply reply = ProviderFake::messagesStream(messagesScript(lineEnd.toStdString()));
        server.on("POST", "/v1/messages", piece ? ProviderFake::rechunked(reply, size_t(piece)) : reply);
        const AnthropicStreamAccumulator acc = readMessages(server);
        // readMessages has no done marker to report, so completion is read from the accumulator
        // itself.
        QVERIFY(acc.isFinished);
        QCOMPARE(describe(acc.parts()), messagesParts);
        QCOMPARE(acc.stopReason, std::optional(QStringLiteral("tool_use")));
        // 10 fresh and 5 cached input tokens.
        QCOMPARE(acc.inputTokens, std::optional<qint64>(15));
        QCOMPARE(acc.outputTokens, std::optional<qint64>(33));
    }

    void streamsThatEndEarly()
    {
        FakeHttpServer server;
        ChatScript chat = chatScript();
        // Ending without the closing marker is not an exception. The parts received so far stay
        // readable, and the caller learns only from sawDone or isFinished that the reply was not
        // completed.
        chat.sendDone = false;
        server.on("POST", "/v1/chat/completions", ProviderFake::chatCompletionsStream(chat));
        MessagesScript messages = messagesScript();
        messages.sendStop = false;
        server.on("POST", "/v1/messages", ProviderFake::messagesStream(messages));
        const ChatResult result = readChat(server);
        QVERIFY(!result.sawDone);
        QCOMPARE(describe(result.acc.parts()), chatParts);
        QVERIFY(!readMessages(server).isFinished);
    }

    void errorsInsideStreams()
    {
        FakeHttpServer server;
        ChatScript chat = chatScript();
        // The error follows content that was already accepted. Reading must still end in an
        // exception, so that the partial reply is not taken for a whole one.
        chat.errorAfterContent = "The server had an error while processing your request.";
        server.on("POST", "/v1/chat/completions", ProviderFake::chatCompletionsStream(chat));
        MessagesScript messages = messagesScript();
        messages.errorAfterContent = "Overloaded";
        server.on("POST", "/v1/messages", ProviderFake::messagesStream(messages));
        const auto chatError = thrownBy<APIError>([&] { readChat(server); });
        QVERIFY(chatError);
        QCOMPARE(chatError->message(), QString::fromStdString(*chat.errorAfterContent));
        const auto messagesError = thrownBy<APIError>([&] { readMessages(server); });
        QVERIFY(messagesError);
        QCOMPARE(messagesError->which(), APIError::Case::provider);
        QCOMPARE(messagesError->message(), QStringLiteral("Overloaded"));
    }

    void endlessLineIsRefused()
    {
        FakeHttpServer server;
        // Neither piece contains a line end. Each is below the limit of 4096 passed to
        // readEventLines, but together they exceed 6000 bytes, so the length has to be counted
        // across pieces and not per chunk.
        server.on("POST", "/v1/chat/completions",
                  FakeReply::stream({{"data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(3000, 'x')},
                                     {std::string(3000, 'y')}}));
        HttpStream stream = await(openStream(streamedPost(server, "/v1/chat/completions")));
        int events = 0;
        // The callback counts its calls and always asks for more, so only the limit can stop the
        // reading. The count must stay 0: an unfinished line is never handed out.
        const auto error = thrownBy<APIError>([&] {
            await(readEventLines(stream, [&](const SSEEvent &) { return ++events > 0; }, 4096));
        });
        QVERIFY(error && error->which() == APIError::Case::invalidResponse);
        QCOMPARE(events, 0);
    }

    void wholeJsonReplies()
    {
        FakeHttpServer server;
        ProviderFake fake;
        // The same scripts as in the streaming tests, now requested with stream set to false. The
        // parts must equal the streamed ones, whichever way the reply was delivered.
        fake.setChatScript(chatScript());
        fake.setMessagesScript(messagesScript());
        fake.serve(server);
        HttpRequest chat("POST", server.url("/v1/chat/completions"));
        chat.setJsonBody({{"stream", false}});
        OpenAIStreamAccumulator openai(QStringLiteral("abcd1234"));
        // A whole reply is one object and goes in through a single ingest call, without
        // readEventLines.
        openai.ingestOpenAIMessage(jsonObject(await(data(chat))));
        QCOMPARE(describe(openai.parts()), chatParts);
        QCOMPARE(openai.usage, std::optional(TokenUsage(21, 9)));

        HttpRequest messages("POST", server.url("/v1/messages"));
        messages.setJsonBody({{"stream", false}});
        AnthropicStreamAccumulator anthropic(QStringLiteral("abcd1234"));
        anthropic.ingestAnthropicMessage(jsonObject(await(data(messages))));
        QCOMPARE(describe(anthropic.parts()), messagesParts);
        QVERIFY(anthropic.isFinished);
    }

    // The official clients read the fake's wire format the way this client does.
    void officialClientsAgreeWithTheFake()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QString modules = halvern::test::npmFixturesDir() + QStringLiteral("/node_modules");
        // Node and both client packages are optional on a machine, so the test is skipped rather
        // than failed when one of them is absent.
        if (node.isEmpty() || !QFileInfo::exists(modules + "/openai") || !QFileInfo::exists(modules + "/@anthropic-ai/sdk"))
            QSKIP("node or the npm fixtures are missing (tools/test installs them)");
        FakeHttpServer server;
        ProviderFake fake;
        fake.setChatScript(chatScript());
        fake.setMessagesScript(messagesScript());
        fake.serve(server);

        // The fake serves from its own threads, so waiting here blocks nothing it needs.
        QProcess process;
        process.setWorkingDirectory(halvern::test::npmFixturesDir());
        // The script gets the address of the fake server as its only argument and reports what the
        // clients read as JSON on standard output.
        process.start(node, {halvern::test::npmFixturesDir() + QStringLiteral("/provider-sdk-clients.mjs"), server.baseUrl()});
        const bool finished = process.waitForFinished(60000);
        // After a timeout the process is killed and waited for, so that the QProcess is not
        // destroyed while its child still runs.
        if (!finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        // The exit code counts only once the process has finished, hence the order of the two
        // conditions. On failure the script's error output becomes the test message.
        QVERIFY2(finished && process.exitCode() == 0, process.readAllStandardError().constData());
        // Standard output has to hold a single JSON document; other text printed there would make
        // the parser throw.
        const nlohmann::json sdk = nlohmann::json::parse(process.readAllStandardOutput().toStdString());

        // Arguments of these calls stay JSON text in a string, whereas the tool input expected
        // further down is a parsed object.
        const nlohmann::json expectedCalls = nlohmann::json::array(
            {{{"id", "call_A"}, {"name", "read"}, {"arguments", "{\"path\":\"a.txt\"}"}},
             {{"id", "call_B"}, {"name", "ls"}, {"arguments", "{}"}}});
        QCOMPARE(sdk["openaiStream"]["text"], "Reading the file…");
        QCOMPARE(sdk["openaiStream"]["reasoning"], "Let me check.");
        QCOMPARE(sdk["openaiStream"]["calls"], expectedCalls);
        QCOMPARE(sdk["openaiStream"]["finish"], "tool_calls");
        QCOMPARE(sdk["openaiStream"]["usage"], nlohmann::json::array({21, 9}));
        QCOMPARE(sdk["openaiWhole"]["calls"], expectedCalls);
        QCOMPARE(sdk["openaiWhole"]["usage"], nlohmann::json::array({21, 9}));

        const nlohmann::json expectedContent = nlohmann::json::array(
            {{{"type", "thinking"}, {"thinking", "Plan: list."}, {"signature", "sig-123"}},
             {{"type", "text"}, {"text", "Listing now."}},
             {{"type", "tool_use"}, {"id", "toolu_A"}, {"name", "ls"}, {"input", {{"path", "."}}}}});
        // Streamed and whole replies are held to the same values, including the input total of 15
        // that the accumulator reports.
        for (const char *key : {"anthropicStream", "anthropicWhole"}) {
            QCOMPARE(sdk[key]["content"], expectedContent);
            QCOMPARE(sdk[key]["stop"], "tool_use");
            QCOMPARE(sdk[key]["usage"], nlohmann::json::array({15, 33}));
        }
    }
};

HALVERN_TEST(ProviderWireTest)
#include "ProviderWireTest.moc"
