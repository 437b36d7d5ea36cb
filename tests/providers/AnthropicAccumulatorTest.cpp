/*
 * Feeds Anthropic reply JSON to AnthropicStreamAccumulator and compares the message parts, token
 * counts, stop reason and finished flag that come out. Small helpers build event text, and ingest
 * passes it on by one of two routes, a parsed nlohmann value or a line read by SSEEventReader. The
 * table-driven stream tests run a row through both routes with a fresh accumulator each time, so
 * no state crosses from one route to the other. Whole replies go in through ingestAnthropicMessage
 * in a single call and must give the same kinds of parts.
 */
#include "ProviderTestSupport.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "providers/APIError.h"
#include "providers/AnthropicStreamAccumulator.h"
#include "providers/SSEEventReader.h"

#include <QTest>

using namespace halvern;
using namespace halvern::AIService;
using namespace halvern::test;

namespace {

// Goes into the ids made for tool calls that arrive without one: tag plus block index 3 gives
// "toolu_abcd1234_3".
const QString tag = QStringLiteral("abcd1234");

QString start(int index, const QString &block)
{
    // The block is pasted in as raw JSON, so callers must pass valid JSON. It is filled in last,
    // so a percent sign inside it is not taken for a place marker.
    return QStringLiteral(R"({"type":"content_block_start","index":%1,"content_block":%2})").arg(index).arg(block);
}

QString blockDelta(int index, const QString &delta)
{
    return QStringLiteral(R"({"type":"content_block_delta","index":%1,"delta":%2})").arg(index).arg(delta);
}

QString text(int index, const QString &piece)
{
    // Going through dump() escapes quotes and line breaks in the piece, which plain pasting would
    // turn into broken JSON.
    return blockDelta(index, QString::fromStdString(nlohmann::json{{"type", "text_delta"}, {"text", piece.toStdString()}}.dump()));
}

QString jsonPiece(int index, const QString &piece)
{
    // partial_json is a JSON string that carries a fragment, so a piece such as a lone opening
    // brace is fine here although it is not valid JSON by itself.
    return blockDelta(index,
                      QString::fromStdString(nlohmann::json{{"type", "input_json_delta"}, {"partial_json", piece.toStdString()}}.dump()));
}

// Feeds an event as a parsed nlohmann value or, as stream loops do, as a simdjson element read
// from its "data:" line; both must follow the same rules.
bool ingest(AnthropicStreamAccumulator &acc, const QString &event, bool streamed)
{
    if (!streamed)
        return acc.ingestAnthropicEvent(parsed(event));
    // The reader and the line stay in scope until the accumulator has returned, because a simdjson
    // element is a view into its parser's document and not a copy.
    SSEEventReader reader;
    const QByteArray line = "data: " + event.toUtf8();
    const SSEEvent read = reader.read(std::string_view(line.constData(), size_t(line.size())));
    // Without this check, a row whose text is no event line would look like an event that the
    // accumulator ignored, and the test could pass for the wrong reason.
    if (read.kind != SSELine::Kind::event)
        throw std::runtime_error("not an event line");
    return acc.ingestAnthropicEvent(read.object);
}

QString tokens(const AnthropicStreamAccumulator &acc)
{
    // An unset count prints as "-" so that it differs from a real zero: "0/-" means that input was
    // reported as 0 and output was not reported.
    const auto n = [](const std::optional<qint64> &v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    return n(acc.inputTokens) + QLatin1Char('/') + n(acc.outputTokens);
}

} // namespace

class AnthropicAccumulatorTest : public QObject {
    Q_OBJECT
private slots:
    void foldsEvents_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("tokens");
        QTest::addColumn<QString>("stop");

        QTest::newRow("blocks in index order, whatever the arrival order")
            << QStringList{start(1, R"({"type":"text","text":"Hi"})"), start(0, R"({"type":"thinking","thinking":"hmm"})")}
            << QStringList{"reasoning:hmm", "text:Hi"} << "-/-" << "<none>";
        // No start event came for index 4, yet the text is kept: a text delta makes its own block.
        QTest::newRow("text delta without a block creates one")
            << QStringList{text(4, "new")} << QStringList{"text:new"} << "-/-" << "<none>";
        // The id and name of the tool block at index 0 are lost once text arrives there; no call
        // part is left beside the text.
        QTest::newRow("text delta replaces a tool-use block")
            << QStringList{start(0, R"({"type":"tool_use","id":"t","name":"f"})"), text(0, "words")}
            << QStringList{"text:words"} << "-/-" << "<none>";
        // The first signature finds no block and the second finds a text block, so both are
        // dropped. The thinking delta then makes block 0 without the earlier "s", which is why no
        // sig shows in the result.
        QTest::newRow("signature delta needs a thinking block")
            << QStringList{blockDelta(0, R"({"type":"signature_delta","signature":"s"})"),
                           start(1, R"({"type":"text","text":"x"})"),
                           blockDelta(1, R"({"type":"signature_delta","signature":"s"})"),
                           blockDelta(0, R"({"type":"thinking_delta","thinking":"t"})")}
            << QStringList{"reasoning:t", "text:x"} << "-/-" << "<none>";
        QTest::newRow("thinking and signature grow")
            << QStringList{start(0, R"({"type":"thinking","thinking":"","signature":""})"),
                           blockDelta(0, R"({"type":"thinking_delta","thinking":"a"})"),
                           blockDelta(0, R"({"type":"thinking_delta","thinking":"b"})"),
                           blockDelta(0, R"({"type":"signature_delta","signature":"S1"})"),
                           blockDelta(0, R"({"type":"signature_delta","signature":"S2"})")}
            << QStringList{"reasoning:ab|sig=S1S2"} << "-/-" << "<none>";
        // A thinking block gives a part when it has text or a signature. Block 0 has just a
        // signature and stays, block 1 has neither and goes.
        QTest::newRow("signature without text; empty thinking gives nothing")
            << QStringList{start(0, R"({"type":"thinking","thinking":"","signature":"sig"})"),
                           start(1, R"({"type":"thinking","thinking":"","signature":""})")}
            << QStringList{"reasoning:|sig=sig"} << "-/-" << "<none>";
        // Block 1 has no data field and so gives no part, instead of a redacted part with empty
        // data.
        QTest::newRow("redacted thinking")
            << QStringList{start(0, R"({"type":"redacted_thinking","data":"opaque"})"),
                           start(1, R"({"type":"redacted_thinking"})")}
            << QStringList{"reasoning:|redacted=opaque"} << "-/-" << "<none>";
        // The three pieces join to {"path":"a"}, while {"x":1} from the start event leaves no
        // trace. The last delta has no partial_json and adds nothing.
        QTest::newRow("tool input from pieces, start input ignored")
            << QStringList{start(0, R"({"type":"tool_use","id":"toolu_1","name":"read","input":{"x":1}})"),
                           jsonPiece(0, "{"), jsonPiece(0, "\"path\""), jsonPiece(0, ":\"a\"}"),
                           blockDelta(0, R"({"type":"input_json_delta"})")}
            << QStringList{"call:toolu_1:read:{\"path\":\"a\"}"} << "-/-" << "<none>";
        // The made-up id uses the block's own index, 3, and not its place among the calls that
        // survive. A call with no input pieces still gets a valid empty object as its arguments.
        QTest::newRow("tool: empty name dropped, empty id tagged, no pieces is {}")
            << QStringList{start(0, R"({"type":"tool_use","id":"x","name":""})"),
                           start(3, R"({"type":"tool_use","name":"ls"})")}
            << QStringList{"call:toolu_abcd1234_3:ls:{}"} << "-/-" << "<none>";
        // Unlike text and thinking deltas, input pieces cannot make a block, since they carry
        // neither the id nor the name of a tool.
        QTest::newRow("input json delta without a tool block creates nothing")
            << QStringList{jsonPiece(2, "{}")} << QStringList{} << "-/-" << "<none>";
        QTest::newRow("blank text gives no part")
            << QStringList{start(0, R"({"type":"text","text":" \n"})")} << QStringList{} << "-/-" << "<none>";
        // Input is 10 + 5 + 0 = 15. The later input of 0 leaves that 15 alone, while output goes
        // from 1 to 42 and is not summed to 43.
        QTest::newRow("usage: cache counts add up, zero does not wipe, output replaced")
            << QStringList{R"({"type":"message_start","message":{"usage":{"input_tokens":10,"cache_read_input_tokens":5,"cache_creation_input_tokens":0,"output_tokens":1}}})",
                           R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"input_tokens":0,"output_tokens":42}})"}
            << QStringList{} << "15/42" << "end_turn";
        // Counterpart of the row above: a zero is dropped when a count is already stored, but as
        // the first report it is stored, giving "0" and not "-".
        QTest::newRow("first zero input is taken")
            << QStringList{R"({"type":"message_start","message":{"usage":{"input_tokens":0}}})"}
            << QStringList{} << "0/-" << "<none>";
        // The null leaves "tool_use" in place, and the usage in the same event is still read,
        // hence "-/3".
        QTest::newRow("null stop reason keeps the earlier one")
            << QStringList{R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})",
                           R"({"type":"message_delta","delta":{"stop_reason":null},"usage":{"output_tokens":3}})"}
            << QStringList{} << "-/3" << "tool_use";
        // Covers a missing index, a missing or unknown block, an index sent as text, a delta
        // without a type and event types with no effect here. One accumulator takes them all, so a
        // single accepted event would show up in the parts.
        QTest::newRow("malformed events are ignored")
            << QStringList{R"({"type":"content_block_start","content_block":{"type":"text","text":"a"}})",
                           R"({"type":"content_block_start","index":0})",
                           R"({"type":"content_block_start","index":0,"content_block":{"type":"image"}})",
                           R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"a"}})",
                           R"({"type":"content_block_delta","index":"0","delta":{"type":"text_delta","text":"a"}})",
                           R"({"type":"content_block_delta","index":0,"delta":{"text":"a"}})",
                           R"({"type":"ping"})", R"({"no":"type"})", R"({"type":"content_block_stop","index":0})"}
            << QStringList{} << "-/-" << "<none>";
    }
    void foldsEvents()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, parts);
        QFETCH(QString, tokens);
        QFETCH(QString, stop);
        for (const bool streamed : {false, true}) {
            // A new accumulator for each route; a shared one would append the second run's deltas
            // to the blocks of the first.
            AnthropicStreamAccumulator acc(tag);
            // The return value reports the end of the message, and no row contains message_stop,
            // so each event must return false.
            for (const QString &event : events)
                QVERIFY(!ingest(acc, event, streamed));
            QCOMPARE(describe(acc.parts()), parts);
            // The leading :: is needed because the fetched column named tokens hides the helper
            // function of the same name.
            QCOMPARE(::tokens(acc), tokens);
            QCOMPARE(acc.stopReason.value_or(QStringLiteral("<none>")), stop);
            // A stop reason alone does not finish the stream, as the "end_turn" row shows;
            // messageStopFinishes covers the event that does.
            QVERIFY(!acc.isFinished);
        }
    }

    void messageStopFinishes()
    {
        AnthropicStreamAccumulator acc(tag);
        QVERIFY(acc.ingestAnthropicEvent(parsed(R"({"type":"message_stop"})")));
        QVERIFY(acc.isFinished);
        // The return value speaks for the event just taken in, so a later ping gives false, while
        // isFinished stays true once set.
        QVERIFY(!acc.ingestAnthropicEvent(parsed(R"({"type":"ping"})")));
        QVERIFY(acc.isFinished);
    }

    void errorEventsThrow_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("message");
        QTest::newRow("with message") << R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})" << "Overloaded";
        // With no message to show, the error falls back to the localized text for an unknown
        // provider error.
        QTest::newRow("without error object") << R"({"type":"error"})" << localized("api.error.unknownProvider");
    }
    void errorEventsThrow()
    {
        QFETCH(QString, event);
        QFETCH(QString, message);
        for (const bool streamed : {false, true}) {
            AnthropicStreamAccumulator acc(tag);
            // Text goes in before the error so that the last check can prove that the partial
            // reply survives the exception.
            ingest(acc, text(0, "kept"), streamed);
            const auto error = thrownBy<APIError>([&] { ingest(acc, event, streamed); });
            QVERIFY(error);
            QCOMPARE(error->which(), APIError::Case::provider);
            QCOMPARE(error->message(), message);
            QCOMPARE(describe(acc.parts()), QStringList{"text:kept"});
        }
    }

    void foldsWholeResponses_data()
    {
        QTest::addColumn<QString>("response");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("tokens");
        // Blocks are numbered by their place in content. The skipped server_tool_use still uses up
        // index 4, so "pwd" gets the id toolu_abcd1234_5. The expected arguments list "a" before
        // "b" because nlohmann::json sorts object keys.
        QTest::newRow("all block kinds")
            << R"({"type":"message","stop_reason":"tool_use","usage":{"input_tokens":3,"output_tokens":4},"content":[
                 {"type":"thinking","thinking":"plan","signature":"sg"},{"type":"redacted_thinking","data":"d"},
                 {"type":"text","text":"Hi"},{"type":"tool_use","id":"toolu_9","name":"ls","input":{"b":1,"a":[true]}},
                 {"type":"server_tool_use","id":"s"},{"type":"tool_use","name":"pwd"}]})"
            << QStringList{"reasoning:plan|sig=sg", "reasoning:|redacted=d", "text:Hi",
                           "call:toolu_9:ls:{\"a\":[true],\"b\":1}", "call:toolu_abcd1234_5:pwd:{}"}
            << "3/4";
        QTest::newRow("input not an object")
            << R"({"content":[{"type":"tool_use","id":"i","name":"f","input":"text"}]})"
            << QStringList{"call:i:f:{}"} << "-/-";
        // One bad element discards the whole list, including the valid text block before it.
        QTest::newRow("content with a non-object element counts as empty")
            << R"({"content":[{"type":"text","text":"a"}, "b"]})" << QStringList{} << "-/-";
    }
    void foldsWholeResponses()
    {
        QFETCH(QString, response);
        QFETCH(QStringList, parts);
        QFETCH(QString, tokens);
        AnthropicStreamAccumulator acc(tag);
        acc.ingestAnthropicMessage(parsed(response));
        QCOMPARE(describe(acc.parts()), parts);
        QCOMPARE(::tokens(acc), tokens);
        // The single call also finishes the accumulator, even for the rows that have no
        // stop_reason.
        QVERIFY(acc.isFinished);
    }

    void wholeErrorResponsesThrow_data()
    {
        QTest::addColumn<QString>("response");
        QTest::addColumn<QString>("message");
        const QString unknown = localized("api.error.unknownProvider");
        QTest::newRow("typed error") << R"({"type":"error","error":{"type":"x","message":"Nope"}})" << "Nope";
        // The error key counts by its presence here, even when null. errorMessage, tested in
        // EventStreamTest, treats a null error as no error, so the two rules must not be mixed up.
        QTest::newRow("error key null") << R"({"error":null,"content":[]})" << unknown;
        QTest::newRow("type error alone") << R"({"type":"error"})" << unknown;
    }
    void wholeErrorResponsesThrow()
    {
        QFETCH(QString, response);
        QFETCH(QString, message);
        AnthropicStreamAccumulator acc(tag);
        const auto error = thrownBy<APIError>([&] { acc.ingestAnthropicMessage(parsed(response)); });
        QVERIFY(error);
        QCOMPARE(error->message(), message);
        // A reply that threw must not look like a completed one.
        QVERIFY(!acc.isFinished);
    }
};

// The .moc included below holds the meta-object code of the Q_OBJECT class declared in this .cpp,
// so it has to come after the class.
HALVERN_TEST(AnthropicAccumulatorTest)
#include "AnthropicAccumulatorTest.moc"
