/*
 * Scripts two streamed chat completions on a loopback HTTP server and runs one agent turn against
 * them, so request building, stream reading and the tool loop are checked together. The first
 * script ends in a tool call, which makes the runner call the fake tool and post a second request;
 * the second script holds only text and ends the turn. The checks then go from the stored reply
 * back to the request bodies the server recorded.
 */
#include "FakeHttpServer.h"
#include "ProviderFake.h"
#include "RunnerFixture.h"
#include "TestRegistry.h"

#include <QTest>

using namespace halvern;
using namespace halvern::test;

// One turn through the real provider client against a loopback provider.
class AgentRunnerWireTest : public QObject {
    Q_OBJECT
private slots:
    void toolTurnOverTheWire()
    {
        fakes::FakeHttpServer server;
        fakes::ChatScript first;
        first.text = {"Let me ", "check."};
        // The argument text is cut inside the key "path", so neither piece is JSON by itself and
        // the call only works if the pieces are joined before parsing.
        first.toolCalls = {fakes::ScriptedToolCall{"call_1", "read", {"{\"pa", "th\":\"a.txt\"}"}}};
        first.finishReason = "tool_calls";
        first.usage = std::make_pair(40, 9);
        fakes::ChatScript second;
        second.text = {"All ", "done."};
        second.usage = std::make_pair(60, 3);
        // The spaces around wire-1 are deliberate: the reply is expected to hold the trimmed ID.
        server.enqueue("POST", "/v1/chat/completions",
                       fakes::ProviderFake::chatCompletionsStream(first).withHeader("X-Zezere-Request-Id", " wire-1 "));
        server.enqueue("POST", "/v1/chat/completions",
                       fakes::ProviderFake::chatCompletionsStream(second).withHeader("X-Zezere-Request-Id", "wire-2"));

        RunnerChat chat;
        chat.provider = std::make_unique<ProviderRecord>(QUuid::createUuid(), QStringLiteral("Wire"), ProviderKind::openAI,
                                                         ProviderCategory::chat, server.baseUrl() + QStringLiteral("/v1"),
                                                         QList<ModelOption>(), true, QString(),
                                                         QDateTime::currentDateTimeUtc());
        // The configuration holds a plain pointer to the record that chat.provider owns, so the
        // record has to exist first.
        chat.configuration.provider = chat.provider.get();
        chat.configuration.modelID = QStringLiteral("gpt-test");
        chat.services.step = providerModelStep();
        chat.services.isBuiltInProvider = [](const QUuid &) { return true; };
        auto read = std::make_shared<FakeTool>(QStringLiteral("read"));
        read->output = QStringLiteral("alpha");
        QVERIFY(!chat.runTurn({read}));

        QCOMPARE(server.requestCount(), size_t(2));
        QCOMPARE(read->calls, 1);
        QCOMPARE(read->receivedArguments.first()["path"], "a.txt");
        QCOMPARE(chat.response->content(), QStringLiteral("Let me check.\n\nAll done."));
        QCOMPARE(chat.response->chargeRequestIDs(), (QStringList{"wire-1", "wire-2"}));
        // Input tokens add up over both requests, 40 + 60 = 100, while the context size is that of
        // the last request alone, 60.
        QCOMPARE(chat.response->inputTokens(), std::optional<qint64>(100));
        QCOMPARE(chat.response->contextTokens(), std::optional<qint64>(60));
        const QList<MessagePart> parts = decodeMessageParts(*chat.response->partsData());
        // The parts are text, call, result, text, which is why the call is at index 1 and its
        // result at index 2.
        QCOMPARE(parts.size(), 4);
        QCOMPARE(*parts[1].toolCall(), (ToolCallPart{QStringLiteral("call_1"), QStringLiteral("read"),
                                                     QStringLiteral("{\"path\":\"a.txt\"}")}));
        QCOMPARE(*parts[2].toolResult(), (ToolResultPart{QStringLiteral("call_1"), QStringLiteral("alpha"),
                                                         ToolResultPart::Outcome::success}));

        // The first request offers the tool; the second carries the call and its result back.
        const std::vector<fakes::FakeRequest> requests = server.requests();
        const nlohmann::json offered = requests[0].json();
        QCOMPARE(offered["tools"][0]["function"]["name"], "read");
        const std::string sent = requests[1].json()["messages"].dump();
        QVERIFY(sent.find("\"tool_call_id\":\"call_1\"") != std::string::npos);
        QVERIFY(sent.find("alpha") != std::string::npos);
        // This text is not set in the test; it comes with the RunnerChat fixture.
        QVERIFY(sent.find("Be brief.") != std::string::npos);
    }
};

HALVERN_TEST(AgentRunnerWireTest)
#include "AgentRunnerWireTest.moc"
