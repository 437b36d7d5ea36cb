/*
 * Sends replies with extreme nesting or impossible token counts from a fake server through
 * streamStep, for both dialects and as whole JSON as well as event streams. The helpers build a
 * valid reply around the one odd piece, and run queues it, performs the step and condenses the
 * result into an Outcome for comparison. A whole reply nested too deeply fails the step, whereas
 * in a stream just the event concerned is lost. A count that can't be used never fails the step;
 * it changes the usage reported.
 */
#include "Await.h"
#include "DeepJson.h"
#include "FakeHttpServer.h"
#include "ProviderTestSupport.h"
#include "TestRegistry.h"

#include "providers/StreamDriver.h"

#include <QTest>

#include <limits>

using namespace halvern;
using namespace halvern::AIService;
using namespace halvern::fakes;
using namespace halvern::test;

namespace {

// What a step gave: its parts and usage, or the error case it threw.
struct Outcome {
    // When error is set, parts and usage keep their empty defaults, because the exception leaves
    // before they are assigned.
    QStringList parts;
    std::optional<TokenUsage> usage;
    std::optional<APIError::Case> error;
};

// A whole reply of either dialect with one tool call whose input is `input` (JSON text) and
// the usage members `usage` (JSON text of an object's members, or empty).
std::string wholeReply(ProviderKind kind, const std::string &input, const std::string &usage)
{
    // Starts with its own comma, so an empty usage drops the member completely and the reply stays
    // valid JSON.
    const std::string usageMember = usage.empty() ? std::string() : ",\"usage\":{" + usage + "}";
    if (kind == ProviderKind::anthropic)
        return R"({"type":"message","role":"assistant","content":[{"type":"text","text":"Hi"},)"
               R"({"type":"tool_use","id":"toolu_1","name":"ls","input":)" + input + "}],\"stop_reason\":\"end_turn\"" +
               usageMember + "}";
    // The arguments go in as a JSON object, not as the quoted string chat completions usually
    // carry. That way the nesting of the input counts towards the depth of the reply itself.
    return R"({"choices":[{"index":0,"finish_reason":"stop","message":{"role":"assistant","content":"Hi",)"
           R"("tool_calls":[{"id":"call_1","type":"function","function":{"name":"ls","arguments":)" + input + "}}]}}]" +
           usageMember + "}";
}

// The same as a stream: a text event carrying `extra` (a member, or empty), then usage.
std::vector<FakeChunk> streamedReply(ProviderKind kind, const std::string &extra, const std::string &usage)
{
    // The comma comes with the member, so an empty extra leaves the event's JSON intact.
    const std::string more = extra.empty() ? std::string() : "," + extra;
    std::vector<FakeChunk> chunks;
    if (kind == ProviderKind::anthropic) {
        // In this dialect the usage travels in the opening event, before any text. The blank line
        // ending each chunk is what closes an event in a stream.
        chunks.push_back({"data: {\"type\":\"message_start\",\"message\":{\"usage\":{" + usage + "}}}\n\n"});
        chunks.push_back({"data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n"});
        // The extra member sits at the top of the event, next to type and delta. If this event is
        // dropped "Hi" is lost, while the "!" of the following event still arrives, so the text
        // shows what was skipped.
        chunks.push_back({"data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Hi\"}" + more + "}\n\n"});
        chunks.push_back({"data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"!\"}}\n\n"});
        chunks.push_back({"data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n\n"});
        chunks.push_back({"data: {\"type\":\"message_stop\"}\n\n"});
    } else {
        chunks.push_back({"data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hi\"}}]" + more + "}\n\n"});
        chunks.push_back({"data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"!\"},\"finish_reason\":\"stop\"}]}\n\n"});
        // Here the usage comes last, in a chunk with no choices.
        chunks.push_back({"data: {\"choices\":[],\"usage\":{" + usage + "}}\n\n"});
        chunks.push_back({"data: [DONE]\n\n"});
    }
    return chunks;
}

} // namespace

// Provider replies are outside input: nesting past the one JSON depth limit reads as an
// unreadable reply (never a crash), and token counts that no integer holds read as absent.
class ProviderOutsideInputTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHttpServer> server;

    // Queues one reply on the path that belongs to the dialect and runs a step against it. An
    // APIError is caught and kept as its case, so tests can compare success and failure alike;
    // other exceptions pass through. The same streamStep call reads both kinds of reply, whole
    // JSON and event stream.
    Outcome run(ProviderKind kind, FakeReply reply)
    {
        server->enqueue("POST", kind == ProviderKind::anthropic ? "/v1/messages" : "/v1/chat/completions",
                        std::move(reply));
        const ProviderSettings provider(true, server->baseUrl() + QStringLiteral("/v1"), kind,
                                        {ModelOption{"m-1", "m-1", false, false}});
        Outcome outcome;
        try {
            auto step = streamStep(provider, "k", "m-1", {}, "", ReasoningLevel::off, {}, {});
            const StreamedStep result = await(step);
            outcome.parts = describe(result.parts);
            outcome.usage = result.usage;
        } catch (const APIError &e) {
            outcome.error = e.which();
        }
        return outcome;
    }

private slots:
    // Qt Test calls init and cleanup around each data row, so every row has its own server and no
    // queued reply is left over for the next.
    void init() { server = std::make_unique<FakeHttpServer>(); }
    void cleanup() { server.reset(); }

    void nestingOfWholeReplies_data()
    {
        QTest::addColumn<ProviderKind>("kind");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("read");
        // The pair stores its name as const char *, which the %s in addRow requires.
        for (const auto &[kind, name] : {std::pair{ProviderKind::openAI, "chat completions"},
                                         std::pair{ProviderKind::anthropic, "messages"}}) {
            // The reply's own levels (four or eight) come on top of the input's.
            QTest::addRow("%s, 240 levels", name) << kind << 240 << true;
            QTest::addRow("%s, 257 levels", name) << kind << 257 << false;
            QTest::addRow("%s, 60000 levels (120 KB)", name) << kind << 60000 << false;
        }
    }
    void nestingOfWholeReplies()
    {
        QFETCH(ProviderKind, kind);
        QFETCH(int, depth);
        QFETCH(bool, read);
        // The arrays are wrapped in an object because a tool's input is an object, which adds one
        // level.
        const std::string input = "{\"a\":" + nestedArrays(depth) + "}";
        const Outcome outcome = run(kind, FakeReply::text(wholeReply(kind, input, ""), 200, "application/json"));
        if (read) {
            QCOMPARE(outcome.error, std::nullopt);
            // The text and the tool call: the deep input is read and the call is kept.
            QCOMPARE(outcome.parts.size(), 2);
        } else {
            QCOMPARE(outcome.error, std::optional(APIError::Case::invalidResponse));
        }
    }

    // The streamed events meet the same limit: a too-deep event is skipped like a broken one.
    void nestingOfStreamedEvents_data()
    {
        QTest::addColumn<ProviderKind>("kind");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QStringList>("parts");
        for (const auto &[kind, name] : {std::pair{ProviderKind::openAI, "chat completions"},
                                         std::pair{ProviderKind::anthropic, "messages"}}) {
            // These rows mark the exact limit. The event is one level, so 255 arrays make 256 and
            // are still read, while 256 arrays make 257 and the event is skipped.
            QTest::addRow("%s, 255 levels", name) << kind << 255 << QStringList{"text:Hi!"};
            QTest::addRow("%s, 256 levels", name) << kind << 256 << QStringList{"text:!"};
            QTest::addRow("%s, 600 levels", name) << kind << 600 << QStringList{"text:!"};
            QTest::addRow("%s, 60000 levels", name) << kind << 60000 << QStringList{"text:!"};
        }
    }
    void nestingOfStreamedEvents()
    {
        QFETCH(ProviderKind, kind);
        QFETCH(int, depth);
        QFETCH(QStringList, parts);
        // The event object itself is the first level.
        const std::string extra = "\"x\":" + nestedArrays(depth);
        // One usage string serves both dialects by naming the prompt count of each.
        const Outcome outcome = run(kind, FakeReply::stream(streamedReply(kind, extra, "\"prompt_tokens\":1,\"input_tokens\":1")));
        // Losing an event is not an error for the step, in contrast to a whole reply that is too
        // deep.
        QCOMPARE(outcome.error, std::nullopt);
        QCOMPARE(outcome.parts, parts);
    }

    void tokenCounts_data()
    {
        QTest::addColumn<ProviderKind>("kind");
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<std::optional<TokenUsage>>("expected");
        // The largest count that can be reported; sums beyond it stop here instead of wrapping
        // round to a negative number.
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        for (const bool streamed : {false, true}) {
            const char *how = streamed ? "streamed" : "whole";
            // Each count is judged on its own: one out of range or negative reads as 0.
            QTest::addRow("chat completions %s, prompt 1e300", how)
                << ProviderKind::openAI << streamed << R"("prompt_tokens":1e300,"completion_tokens":4)"
                << std::optional(TokenUsage(0, 4));
            QTest::addRow("chat completions %s, prompt -1e300", how)
                << ProviderKind::openAI << streamed << R"("prompt_tokens":-1e300,"completion_tokens":4)"
                << std::optional(TokenUsage(0, 4));
            QTest::addRow("chat completions %s, prompt -1", how)
                << ProviderKind::openAI << streamed << R"("prompt_tokens":-1,"completion_tokens":4)"
                << std::optional(TokenUsage(0, 4));
            QTest::addRow("chat completions %s, completion -1", how)
                << ProviderKind::openAI << streamed << R"("prompt_tokens":6,"completion_tokens":-1)"
                << std::optional(TokenUsage(6, 0));
            // With neither count usable there is no usage at all, rather than 0 and 0. The empty
            // optional is spelled out with its type because a row's values must have the type of
            // their column.
            QTest::addRow("chat completions %s, both negative", how)
                << ProviderKind::openAI << streamed << R"("prompt_tokens":-1,"completion_tokens":-2)"
                << std::optional<TokenUsage>();
            // The input side is a sum that includes cache counts: the -1 counts as 0 and the 5
            // remains, giving 5 and 3.
            QTest::addRow("messages %s, input -1 beside a cache count", how)
                << ProviderKind::anthropic << streamed << R"("input_tokens":-1,"cache_read_input_tokens":5,"output_tokens":3)"
                << std::optional(TokenUsage(5, 3));
            QTest::addRow("messages %s, output -1", how)
                << ProviderKind::anthropic << streamed << R"("input_tokens":2,"output_tokens":-1)"
                << std::optional(TokenUsage(2, 0));
            // In this dialect the output count alone is not enough: with no usable count on the
            // input side, usage is absent although output is 3.
            QTest::addRow("messages %s, only a negative input", how)
                << ProviderKind::anthropic << streamed << R"("input_tokens":-1,"output_tokens":3)"
                << std::optional<TokenUsage>();
            // Fits an unsigned 64-bit integer but not the signed one used for counts, so it is
            // treated as out of range and not as -1.
            QTest::addRow("chat completions %s, prompt 2^64-1", how)
                << ProviderKind::openAI << streamed << R"("prompt_tokens":18446744073709551615)"
                << std::optional<TokenUsage>();
            QTest::addRow("chat completions %s, completion 1e300", how)
                << ProviderKind::openAI << streamed << R"("prompt_tokens":7,"completion_tokens":1e300)"
                << std::optional(TokenUsage(7, 0));
            // The largest signed 64-bit value is still in range and must come through exactly,
            // which a detour through double would not manage.
            QTest::addRow("chat completions %s, 2^63-1", how)
                << ProviderKind::openAI << streamed << R"("prompt_tokens":9223372036854775807,"completion_tokens":2)"
                << std::optional(TokenUsage(most, 2));
            QTest::addRow("messages %s, input 1e300", how)
                << ProviderKind::anthropic << streamed << R"("input_tokens":1e300,"output_tokens":3)"
                << std::optional<TokenUsage>();
            QTest::addRow("messages %s, input 1e300 beside a cache count", how)
                << ProviderKind::anthropic << streamed << R"("input_tokens":1e300,"cache_read_input_tokens":5,"output_tokens":3)"
                << std::optional(TokenUsage(5, 3));
            // Both counts are valid on their own, but their sum is 5 past the maximum, so it is
            // held at the maximum.
            QTest::addRow("messages %s, 2^63-1 and a cache count", how)
                << ProviderKind::anthropic << streamed
                << R"("input_tokens":9223372036854775807,"cache_read_input_tokens":5,"output_tokens":3)"
                << std::optional(TokenUsage(most, 3));
            // Adding three maximal values must hold at the maximum after every addition. The
            // output count is missing here and reads as 0.
            QTest::addRow("messages %s, all three at 2^63-1", how)
                << ProviderKind::anthropic << streamed
                << R"("input_tokens":9223372036854775807,"cache_creation_input_tokens":9223372036854775807,)"
                   R"("cache_read_input_tokens":9223372036854775807)"
                << std::optional(TokenUsage(most, 0));
            QTest::addRow("messages %s, output 1e300", how)
                << ProviderKind::anthropic << streamed << R"("input_tokens":2,"output_tokens":1e300)"
                << std::optional(TokenUsage(2, 0));
        }
    }
    void tokenCounts()
    {
        QFETCH(ProviderKind, kind);
        QFETCH(bool, streamed);
        QFETCH(QString, usage);
        QFETCH(std::optional<TokenUsage>, expected);
        // The whole reply gets an empty object as tool input, so nesting plays no part and the
        // usage is the one unusual thing in it.
        const Outcome outcome = run(kind, streamed ? FakeReply::stream(streamedReply(kind, "", usage.toStdString()))
                                                   : FakeReply::text(wholeReply(kind, "{}", usage.toStdString()), 200,
                                                                     "application/json"));
        // Checked first: a failed step would also have no usage and could otherwise pass for a row
        // that expects none.
        QCOMPARE(outcome.error, std::nullopt);
        QCOMPARE(outcome.usage, expected);
    }
};

HALVERN_TEST(ProviderOutsideInputTest)
#include "OutsideInputTest.moc"
