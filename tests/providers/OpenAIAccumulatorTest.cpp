/*
 * Feeds chat-completions chunks and whole responses into OpenAIStreamAccumulator and compares the
 * resulting text, reasoning, tool calls, finish reason and usage with expected strings. Small
 * helpers wrap a delta into a full chunk, and ingest sends the same chunk down either of two
 * parsing routes, so the chunk tables run twice with one set of expectations. An accumulator
 * carries state from chunk to chunk, which makes the order of a row's chunks part of the case.
 * Calls are gathered as fragments and become parts when parts() is asked for.
 */
#include "ProviderTestSupport.h"
#include "TestRegistry.h"

#include "providers/APIError.h"
#include "providers/OpenAIStreamAccumulator.h"
#include "providers/SSEEventReader.h"

#include <QTest>

using namespace halvern;
using namespace halvern::AIService;
using namespace halvern::test;

namespace {

// Goes into the ids made up for calls that arrive without one: call_abcd1234_0 is the call at
// position 0. A fixed value keeps the expected strings stable.
const QString tag = QStringLiteral("abcd1234");

// The finish_reason is null here, so chunks built this way also show that null doesn't set or
// clear a finish reason.
QString delta(const QString &deltaJson)
{
    return QStringLiteral(R"({"choices":[{"index":0,"delta":%1,"finish_reason":null}]})").arg(deltaJson);
}

// Takes the inside of the list, so a caller can pass several elements separated by commas.
QString callDelta(const QString &elements)
{
    return delta(QStringLiteral(R"({"tool_calls":[%1]})").arg(elements));
}

// One tool-call delta; an index below 0, an empty id or name and absent arguments are left out.
QString call(int index, const char *id, const char *name, std::optional<const char *> arguments = std::nullopt)
{
    // Building the element with the JSON library escapes the argument fragments, which are pieces
    // of JSON text such as {"p" and would be awkward to quote by hand.
    nlohmann::json element = nlohmann::json::object();
    if (index >= 0)
        element["index"] = index;
    if (*id)
        element["id"] = id;
    nlohmann::json function = nlohmann::json::object();
    if (*name)
        function["name"] = name;
    // The optional separates an absent arguments key from one that is present with an empty
    // string.
    if (arguments)
        function["arguments"] = *arguments;
    element["function"] = function;
    return callDelta(QString::fromStdString(element.dump()));
}

// Feeds a chunk as a parsed nlohmann value or, as stream loops do, as a simdjson element read
// from its "data:" line; both must follow the same rules.
void ingest(OpenAIStreamAccumulator &acc, const QString &chunk, bool streamed)
{
    if (!streamed) {
        acc.ingestOpenAIChunk(parsed(chunk));
        return;
    }
    // The parsed event belongs to this reader, so it has to be consumed before the function
    // returns. The accumulator outlives it and meets a new reader with the next chunk.
    SSEEventReader reader;
    // Kept in a named variable because the string_view below doesn't own its bytes. The chunk
    // follows "data: " on one line, so a chunk used this way must not contain a raw line break; an
    // escaped \n inside a JSON string is fine.
    const QByteArray line = "data: " + chunk.toUtf8();
    const SSEEvent event = reader.read(std::string_view(line.constData(), size_t(line.size())));
    // Not an APIError, so a badly written test chunk is not mistaken for an error reported by a
    // provider.
    if (event.kind != SSELine::Kind::event)
        throw std::runtime_error("not an event line");
    acc.ingestOpenAIChunk(event.object);
}

QString usageOf(const OpenAIStreamAccumulator &acc)
{
    // Absent usage reads "none" and so stays distinct from counts of zero, which would read "0/0".
    return acc.usage ? QStringLiteral("%1/%2").arg(acc.usage->input).arg(acc.usage->output) : QStringLiteral("none");
}

} // namespace

class OpenAIAccumulatorTest : public QObject {
    Q_OBJECT
private slots:
    void foldsChunks_data()
    {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<QString>("usage");

        // Usage comes in a last chunk whose choices are empty, after the finish reason, and must
        // still be taken. The null usage in the chunk before it counts as no usage.
        QTest::newRow("text pieces, finish and trailing usage-only chunk")
            << QStringList{delta(R"({"role":"assistant","content":""})"), delta(R"({"content":"Hel"})"),
                           delta(R"({"content":"lo"})"),
                           R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":null})",
                           R"({"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":2}})"}
            << QStringList{"text:Hello"} << "stop" << "9/2";
        QTest::newRow("null or empty finish keeps the earlier one")
            << QStringList{R"({"choices":[{"delta":{},"finish_reason":"length"}]})",
                           R"({"choices":[{"delta":{},"finish_reason":""}]})",
                           R"({"choices":[{"delta":{},"finish_reason":null}]})"}
            << QStringList{} << "length" << "none";
        // The second chunk has 30 completion tokens but no prompt count, so it is dropped as a
        // whole: the result stays 12/0 and does not become 12/30.
        QTest::newRow("usage without prompt tokens keeps the earlier usage")
            << QStringList{R"({"usage":{"prompt_tokens":12}})", R"({"usage":{"completion_tokens":30}})",
                           R"({"usage":null})"}
            << QStringList{} << "<none>" << "12/0";
        // A null reasoning_content leaves room for the reasoning key; when both hold text, as in
        // the next row, reasoning_content is taken and the other is not appended.
        QTest::newRow("reasoning_content null, reasoning text")
            << QStringList{delta(R"({"reasoning_content":null,"reasoning":"think"})")} << QStringList{"reasoning:think"}
            << "<none>" << "none";
        QTest::newRow("both reasoning keys: only reasoning_content")
            << QStringList{delta(R"({"reasoning_content":"a","reasoning":"b"})")} << QStringList{"reasoning:a"}
            << "<none>" << "none";
        // Later fragments carry an index but no id or name. Each joins the call of its index, so
        // {"p" and :1} meet again although call 1 came in between.
        QTest::newRow("interleaved calls by index")
            << QStringList{call(0, "c0", "read", "{\"p\""),
                           call(1, "c1", "grep", "{\"q\""),
                           call(0, "", "", ":1}"),
                           call(1, "", "", ":2}")}
            << QStringList{"call:c0:read:{\"p\":1}", "call:c1:grep:{\"q\":2}"} << "<none>" << "none";
        QTest::newRow("interleaved indexes without ids")
            << QStringList{callDelta(R"({"index":0,"function":{"name":"a","arguments":"1"}})"),
                           callDelta(R"({"index":1,"function":{"name":"b","arguments":"2"}})"),
                           callDelta(R"({"index":0,"function":{"arguments":"3"}})"),
                           callDelta(R"({"index":1,"function":{"arguments":"4"}})")}
            << QStringList{"call:call_abcd1234_0:a:13", "call:call_abcd1234_1:b:24"} << "<none>" << "none";
        // Index 0 is used for two calls in turn. The new id closes the first, and the last
        // fragment, with an index alone, goes to the newer one: y followed by z.
        QTest::newRow("id change on the same index starts a new call")
            << QStringList{callDelta(R"({"index":0,"id":"first","function":{"name":"a","arguments":"x"}})"),
                           callDelta(R"({"index":0,"id":"second","function":{"name":"b","arguments":"y"}})"),
                           callDelta(R"({"index":0,"function":{"arguments":"z"}})")}
            << QStringList{"call:first:a:x", "call:second:b:yz"} << "<none>" << "none";
        QTest::newRow("first name and first id win")
            << QStringList{callDelta(R"({"index":0,"id":"k","function":{"name":"a"}})"),
                           callDelta(R"({"index":0,"id":"k","function":{"name":"b","arguments":"{}"}})")}
            << QStringList{"call:k:a:{}"} << "<none>" << "none";
        // With no index, the known id x leads "+" back to the first call, a name without an id
        // opens a new call, and a fragment with neither goes to the latest call. The second call's
        // made-up id ends in 1, its position in the list.
        QTest::newRow("without index: by id, by name, else the last call")
            << QStringList{callDelta(R"({"id":"x","function":{"name":"one","arguments":"1"}})"),
                           callDelta(R"({"function":{"name":"two","arguments":"2"}})"),
                           callDelta(R"({"id":"x","function":{"arguments":"+"}})"),
                           callDelta(R"({"function":{"arguments":"!"}})")}
            << QStringList{"call:x:one:1+", "call:call_abcd1234_1:two:2!"} << "<none>" << "none";
        // The call at 1 never gets a name and is left out of the parts, but it keeps its place:
        // the next call's id still ends in 2. A named call without arguments is kept, with empty
        // text.
        QTest::newRow("nameless call left out, named call at 2 gets a tag id")
            << QStringList{callDelta(R"({"index":0,"id":"a","function":{"name":"f"}})"),
                           callDelta(R"({"index":1,"id":"b","function":{"arguments":"{}"}})"),
                           callDelta(R"({"index":2,"function":{"name":"g","arguments":"{}"}})")}
            << QStringList{"call:a:f:", "call:call_abcd1234_2:g:{}"} << "<none>" << "none";
        // Arguments sent as an object are turned into compact JSON text, without the spaces of the
        // source. The null and the 7 that follow add nothing.
        QTest::newRow("arguments as object, null, number")
            << QStringList{callDelta(R"({"index":0,"function":{"name":"f","arguments":{"a": "x", "b": [1, 2]}}})"),
                           callDelta(R"({"index":0,"function":{"arguments":null}})"),
                           callDelta(R"({"index":0,"function":{"arguments":7}})")}
            << QStringList{"call:call_abcd1234_0:f:{\"a\":\"x\",\"b\":[1,2]}"} << "<none>" << "none";
        // In the second chunk a single non-object element, the 3, makes the whole list ignored,
        // including the well-formed call before it.
        QTest::newRow("tool_calls not a list is ignored, rest of chunk applied")
            << QStringList{delta(R"({"content":"ok","tool_calls":{"index":0}})"),
                           delta(R"({"tool_calls":[{"index":0,"function":{"name":"f"}}, 3]})")}
            << QStringList{"text:ok"} << "<none>" << "none";
        // Text that is blank so far is still remembered, so " \n " reappears in front of "answer".
        // The parts come out as reasoning, text, calls, whatever order they arrived in.
        QTest::newRow("blank text gives no part; order reasoning, text, calls")
            << QStringList{delta(R"({"content":" \n "})"), delta(R"({"reasoning_content":"r"})"),
                           callDelta(R"({"index":0,"id":"1","function":{"name":"f","arguments":"{}"}})"),
                           callDelta(R"({"index":1,"id":"2","function":{"name":"g","arguments":"{}"}})"),
                           delta(R"({"content":"answer"})")}
            << QStringList{"reasoning:r", "text: \n answer", "call:1:f:{}", "call:2:g:{}"} << "<none>" << "none";
        // A stray 1 in choices discards that chunk's text as well. In the third chunk the delta is
        // unusable, but the finish reason beside it is still read.
        QTest::newRow("choices with a non-object element are ignored")
            << QStringList{R"({"choices":[{"delta":{"content":"a"}}, 1]})", R"({"choices":"x"})",
                           R"({"choices":[{"delta":"x","finish_reason":"stop"}]})"}
            << QStringList{} << "stop" << "none";
        QTest::newRow("only the first choice counts")
            << QStringList{R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})"}
            << QStringList{"text:a"} << "<none>" << "none";
    }
    void foldsChunks()
    {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, parts);
        QFETCH(QString, finish);
        QFETCH(QString, usage);
        for (const bool streamed : {false, true}) {
            // A new accumulator for each route; a shared one would add the second pass to the
            // first.
            OpenAIStreamAccumulator acc(tag);
            for (const QString &chunk : chunks)
                ingest(acc, chunk, streamed);
            QCOMPARE(describe(acc.parts()), parts);
            QCOMPARE(acc.finishReason.value_or(QStringLiteral("<none>")), finish);
            QCOMPARE(usageOf(acc), usage);
        }
    }

    void keepsBlankTextAndStaysUnchangedByParts()
    {
        OpenAIStreamAccumulator acc(tag);
        acc.ingestOpenAIChunk(parsed(delta(R"({"content":"  \n"})")));
        // The raw text is kept even while parts() finds nothing worth showing, since later text
        // may still make it count.
        QCOMPARE(acc.text, QStringLiteral("  \n"));
        QVERIFY(acc.parts().isEmpty());
        // This call has an id but no name yet.
        acc.ingestOpenAIChunk(parsed(callDelta(R"({"index":0,"id":"q"})")));
        QCOMPARE(acc.calls.size(), 1); // kept, though left out of the parts
        QCOMPARE(acc.parts(), acc.parts());
    }

    void errorChunkThrowsAndChangesNothing_data()
    {
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<QString>("message");
        // The chunk also carries the text "x", which must not be added: the error has to be
        // noticed before the choices are applied.
        QTest::newRow("error object") << R"({"error":{"message":"Overloaded","type":"server_error"},"choices":[{"delta":{"content":"x"}}]})" << "Overloaded";
        QTest::newRow("error string") << R"({"error":"quota exceeded"})" << "quota exceeded";
        QTest::newRow("empty message") << R"({"error":{"message":""}})" << "";
    }
    void errorChunkThrowsAndChangesNothing()
    {
        QFETCH(QString, chunk);
        QFETCH(QString, message);
        for (const bool streamed : {false, true}) {
            OpenAIStreamAccumulator acc(tag);
            // Gives the accumulator something to lose, so the last comparison can show that the
            // failed chunk left it as it was.
            ingest(acc, delta(R"({"content":"before"})"), streamed);
            // An error may be an object with a message or a plain string; both become a provider
            // error with that text, and an empty message stays empty.
            const auto error = thrownBy<APIError>([&] { ingest(acc, chunk, streamed); });
            QVERIFY(error);
            QCOMPARE(error->which(), APIError::Case::provider);
            QCOMPARE(error->errorDescription(), message);
            QCOMPARE(describe(acc.parts()), QStringList{"text:before"});
        }
    }

    void foldsWholeResponses()
    {
        OpenAIStreamAccumulator acc(tag);
        nlohmann::json response = parsed(R"({"choices":[{"index":0,"finish_reason":"tool_calls","message":{"role":"assistant",
            "content":"Let me look.","reasoning_content":"plan","tool_calls":[{"id":"call_1","type":"function",
            "function":{"name":"read"}}]}}],"usage":{"prompt_tokens":5,"completion_tokens":6}})");
        // Set after parsing, as the value is itself JSON text and would need a second level of
        // escaping in the literal above.
        response["choices"][0]["message"]["tool_calls"][0]["function"]["arguments"] = "{\"path\":\"a\"}";
        acc.ingestOpenAIMessage(response);
        QCOMPARE(describe(acc.parts()),
                 (QStringList{"reasoning:plan", "text:Let me look.", "call:call_1:read:{\"path\":\"a\"}"}));
        QCOMPARE(acc.finishReason, std::optional(QStringLiteral("tool_calls")));
        QCOMPARE(usageOf(acc), QStringLiteral("5/6"));

        // A whole response takes even an empty finish reason.
        OpenAIStreamAccumulator empty(tag);
        // A "stop" from a chunk is in place first, so the next step shows it being replaced by the
        // empty reason. In a chunk, an empty reason would have kept it.
        empty.ingestOpenAIChunk(parsed(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})"));
        empty.ingestOpenAIMessage(parsed(R"({"choices":[{"message":{"content":"x"},"finish_reason":""}]})"));
        // A null QString equals an empty one in Qt, so this asks for a reason that is present and
        // empty, not for an absent one.
        QCOMPARE(empty.finishReason, std::optional(QString()));
        // An error object without a message field still throws.
        QVERIFY(thrownBy<APIError>([&] { empty.ingestOpenAIMessage(parsed(R"({"error":{"msg":"no"}})")); }));
    }
};

HALVERN_TEST(OpenAIAccumulatorTest)
#include "OpenAIAccumulatorTest.moc"
