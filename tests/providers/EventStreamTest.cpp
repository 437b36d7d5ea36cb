/*
 * Checks the layers between raw stream bytes and usable values. SSELineSplitter cuts chunks into
 * lines, parseSSELine sorts a line into event, done or skip, and parseSSEBody does the whole job
 * for a complete body. The remaining tests cover what is read from the parsed objects: provider
 * errors, token usage, parameter schemas and tool calls. Expected results are mostly short
 * strings, so a failing row shows the difference directly.
 */
#include "ProviderTestSupport.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "providers/EventStream.h"
#include "providers/StreamValues.h"

#include <QTest>

using namespace halvern;
using namespace halvern::AIService;
using namespace halvern::test;

namespace {

QString kindName(const SSELine &line)
{
    switch (line.kind) {
    // The object is printed in compact form with sorted keys, so expected strings in the table
    // must be written that way.
    case SSELine::Kind::event: return QStringLiteral("event:") + QString::fromStdString(line.object.dump());
    case SSELine::Kind::done: return QStringLiteral("done");
    case SSELine::Kind::skip: break;
    }
    // Reached for skip, and it also gives the function a result after the switch, which has no
    // default branch.
    return QStringLiteral("skip");
}

} // namespace

class EventStreamTest : public QObject {
    Q_OBJECT
private slots:
    void readsOneLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("result");
        QTest::newRow("done") << "data: [DONE]" << "done";
        QTest::newRow("done without space") << "data:[DONE]" << "done";
        // White space is ignored before the prefix, after the colon and at the end of the line.
        QTest::newRow("done with white space around") << " \t data:  [DONE] \t" << "done";
        // The "data:" prefix is case-sensitive, so even the end marker is skipped behind a capital
        // one.
        QTest::newRow("capital prefix") << "DATA: [DONE]" << "skip";
        QTest::newRow("capital prefix with object") << "DATA: {\"a\":1}" << "skip";
        // Valid JSON is not enough: numbers, arrays and strings are skipped, because an event must
        // be an object.
        QTest::newRow("number") << "data: 42" << "skip";
        QTest::newRow("array") << "data: [1,2]" << "skip";
        QTest::newRow("string") << "data: \"hi\"" << "skip";
        QTest::newRow("broken JSON") << "data: {\"a\":" << "skip";
        QTest::newRow("not JSON") << "data: hello there" << "skip";
        QTest::newRow("empty payload") << "data:   " << "skip";
        // An object without keys is still an event; deciding that it means nothing is left to the
        // consumer.
        QTest::newRow("empty object") << "data: {}" << "event:{}";
        QTest::newRow("object") << "data: {\"a\":[1,\"é\"]}" << "event:{\"a\":[1,\"é\"]}";
        QTest::newRow("comment") << ": keep-alive" << "skip";
        QTest::newRow("event name") << "event: message_start" << "skip";
        QTest::newRow("id and retry") << "id: 7" << "skip";
        QTest::newRow("blank") << "" << "skip";
    }
    void readsOneLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, result);
        QCOMPARE(kindName(parseSSELine(line)), result);
    }

    void splitsStreamedLines_data()
    {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("LF") << QStringList{"a\nb\n"} << QStringList{"a", "b"};
        QTest::newRow("CRLF") << QStringList{"a\r\nb\r\n"} << QStringList{"a", "b"};
        QTest::newRow("CR") << QStringList{"a\rb\r"} << QStringList{"a", "b"};
        // A line feed at the start of a chunk belongs to the CR that ended the chunk before.
        // Without that memory across feed calls, a false blank line would appear after "a" and
        // after "b".
        QTest::newRow("CRLF split across chunks") << QStringList{"a\r", "\nb\r", "\n"} << QStringList{"a", "b"};
        // A second CR is a line end of its own, so just a line feed may be swallowed after a CR.
        QTest::newRow("CR then CR is a blank line") << QStringList{"a\r", "\rb"} << QStringList{"a", "", "b"};
        QTest::newRow("blank lines kept") << QStringList{"a\n\n\nb\n"} << QStringList{"a", "", "", "b"};
        QTest::newRow("line across chunks") << QStringList{"da", "ta: {", "}\n"} << QStringList{"data: {}"};
        QTest::newRow("last line without line end") << QStringList{"a\nda", "ta: x"} << QStringList{"a", "data: x"};
        // Empty chunks change nothing, and finish adds no empty line when the last line was
        // already complete.
        QTest::newRow("empty chunks") << QStringList{"", "a", "", "\n", ""} << QStringList{"a"};
    }
    void splitsStreamedLines()
    {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, lines);
        SSELineSplitter splitter;
        QStringList got;
        // The text is copied inside the callback, so nothing in got refers to bytes, which is gone
        // after each loop turn.
        const auto onLine = [&](std::string_view line) { got << QString::fromUtf8(line.data(), qsizetype(line.size())); };
        for (const QString &chunk : chunks) {
            const QByteArray bytes = chunk.toUtf8();
            splitter.feed(bytes, onLine);
        }
        // Hands over a last line that has no line end; without this call "data: x" would be lost
        // in that row.
        splitter.finish(onLine);
        QCOMPARE(got, lines);
    }

    void readsWholeBodies()
    {
        const QByteArray body = ": comment\r\nevent: x\r\ndata: {\"n\":1}\r\n\r\n\r\ndata: {\"n\":2}\r\n\r\n"
                                "data: nonsense\r\ndata: [DONE]\r\ndata: {\"n\":3}\r\n";
        const auto events = parseSSEBody(body);
        // The comment, the event name and the nonsense line are skipped without ending the body,
        // but [DONE] ends it, so the object with n = 3 is not returned.
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0]["n"], 1);
        QCOMPARE(events[1]["n"], 2);
        // A line separator inside a JSON string is text, not a line end.
        const QByteArray separated = QStringLiteral("data: {\"t\":\"a\u2028b\"}").toUtf8();
        QCOMPARE(parseSSEBody(separated).size(), 1);
        // A body may end without a line end and still yield its last event.
        QCOMPARE(parseSSEBody("data: {\"last\":true}").size(), 1);
    }

    void findsProviderErrors_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("error"); // "<none>" for no error
        const QString unknown = localized(QStringLiteral("api.error.unknownProvider"));
        QTest::newRow("message") << R"({"error":{"message":"Rate limited","msg":"x"}})" << "Rate limited";
        // An empty message is still an error and is returned as it is, while an empty string
        // directly under "error", further down, counts as no error.
        QTest::newRow("empty message") << R"({"error":{"message":""}})" << "";
        QTest::newRow("msg") << R"({"error":{"msg":"bad"}})" << "bad";
        // A message that is not text is passed over and msg is tried next; the localized fallback
        // comes after both.
        QTest::newRow("message not text, msg") << R"({"error":{"message":5,"msg":"m"}})" << "m";
        QTest::newRow("neither") << R"({"error":{"code":500}})" << unknown;
        QTest::newRow("string") << R"({"error":"Boom"})" << "Boom";
        QTest::newRow("empty string") << R"({"error":""})" << "<none>";
        // Replies that carry "error":null are normal ones and must not be reported as failed.
        QTest::newRow("null") << R"({"error":null})" << "<none>";
        QTest::newRow("absent") << R"({"choices":[]})" << "<none>";
    }
    void findsProviderErrors()
    {
        QFETCH(QString, object);
        QFETCH(QString, error);
        QCOMPARE(errorMessage(parsed(object)).value_or(QStringLiteral("<none>")), error);
    }

    void readsChatCompletionsUsage_data()
    {
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QString>("result");
        QTest::newRow("both") << R"({"prompt_tokens":12,"completion_tokens":30})" << "12/30";
        QTest::newRow("only prompt") << R"({"prompt_tokens":12})" << "12/0";
        // 12.9 is cut to 12, not rounded to 13, and a completion count sent as text counts as 0.
        QTest::newRow("fractional cut") << R"({"prompt_tokens":12.9,"completion_tokens":"3"})" << "12/0";
        // The prompt count decides whether there is any usage: without a numeric one the
        // completion count of 30 is discarded too.
        QTest::newRow("only completion") << R"({"completion_tokens":30})" << "none";
        QTest::newRow("prompt as text") << R"({"prompt_tokens":"12"})" << "none";
        // A negative count is raised to 0 and the completion count is kept, but the row with
        // nothing except a negative prompt gives no usage at all.
        QTest::newRow("negative prompt") << R"({"prompt_tokens":-1,"completion_tokens":30})" << "0/30";
        QTest::newRow("negative completion") << R"({"prompt_tokens":12,"completion_tokens":-1})" << "12/0";
        QTest::newRow("only a negative prompt") << R"({"prompt_tokens":-1})" << "none";
        QTest::newRow("null") << "null" << "none";
    }
    void readsChatCompletionsUsage()
    {
        QFETCH(QString, usage);
        QFETCH(QString, result);
        const auto got = parseOpenAIUsage(parsed(usage));
        QCOMPARE(got ? QStringLiteral("%1/%2").arg(got->input).arg(got->output) : QStringLiteral("none"), result);
    }

    void tokenUsageJson()
    {
        const TokenUsage usage(3, 4);
        QCOMPARE(usage.toJson(), nlohmann::json::parse(R"({"input":3,"output":4})"));
        // Unknown keys are ignored when reading, but a missing output makes the whole value
        // invalid instead of counting as 0.
        QCOMPARE(TokenUsage::fromJson(parsed(R"({"input":3,"output":4,"extra":1})")), std::optional(usage));
        QVERIFY(!TokenUsage::fromJson(parsed(R"({"input":3})")));
        // Equal values must hash alike, or a QHash or QSet keyed by usage would fail to find them.
        QCOMPARE(qHash(usage), qHash(TokenUsage(3, 4)));
    }

    void parameterSchemas_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("schema");
        // Keys appear in alphabetical order because nlohmann::json sorts them. This empty object
        // schema replaces any text that does not parse to an object, so a tool is still offered
        // with a valid schema.
        const QString empty = R"({"properties":{},"type":"object"})";
        QTest::newRow("object kept") << R"({"type":"object","required":["a"]})" << R"({"required":["a"],"type":"object"})";
        QTest::newRow("empty text") << "" << empty;
        QTest::newRow("array") << "[1]" << empty;
        QTest::newRow("broken") << "{" << empty;
    }
    void parameterSchemas()
    {
        QFETCH(QString, text);
        QFETCH(QString, schema);
        QCOMPARE(QString::fromStdString(parameterSchema(text).dump()), schema);
    }

    void collectsToolCallsAndTags()
    {
        // The tool result shares id "a" with the first call but must not be counted, so two calls
        // come out, in their original order.
        const QList<MessagePart> parts{QStringLiteral("t"), ToolCallPart{"a", "x", "{}"},
                                       ToolResultPart{"a", "out", ToolResultPart::Outcome::success},
                                       ToolCallPart{"b", "y", "{}"}};
        const auto calls = toolCalls(parts);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[1].id, QStringLiteral("b"));
        const QString tag = makeIdTag();
        // Eight lower-case hex digits, the same form as the fixed tag "abcd1234" used in
        // AnthropicAccumulatorTest.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(tag).hasMatch());
        // Tags end up in made-up tool call ids, so two tags in a row must differ to keep the ids
        // of separate replies apart.
        QVERIFY(tag != makeIdTag());
    }
};

HALVERN_TEST(EventStreamTest)
#include "EventStreamTest.moc"
