/*
 * Pins the JSON form in which message parts are stored and the helpers that read them. Lists are
 * encoded and decoded back, while hand-written JSON covers input the encoder does not produce:
 * nulls, unknown keys and malformed lists. Each test builds its own values, so none depends on
 * another. Qt Test runs a slot ending in _data first, and the slot of the same name then runs once
 * for each row it added.
 */
#include "TestRegistry.h"

#include "model/values/DecodingError.h"
#include "model/values/MessagePart.h"

#include <QTest>

using namespace halvern;

class MessagePartTest : public QObject {
    Q_OBJECT
private slots:
    void textAndToolResultRoundTrip()
    {
        const QList<MessagePart> parts{QStringLiteral("Hello"), ToolResultPart{"call_1", "done", ToolResultPart::Outcome::success}};
        const QByteArray data = encodeMessageParts(parts);
        // Parsed apart from the decoder so that key names are checked literally: a key renamed in
        // both encoder and decoder would still round-trip, yet stored messages could no longer be
        // read.
        const nlohmann::json array = nlohmann::json::parse(data.toStdString());
        QCOMPARE(array.size(), size_t(2));
        QCOMPARE(array[0]["type"], "text");
        QCOMPARE(array[0]["text"], "Hello");
        QCOMPARE(array[1]["type"], "toolResult");
        QCOMPARE(array[1]["toolResult"]["callID"], "call_1");
        QCOMPARE(array[1]["toolResult"]["output"], "done");
        QCOMPARE(array[1]["toolResult"]["outcome"], "success");
        QCOMPARE(decodeMessageParts(data), parts);
    }

    void everyKindRoundTrips()
    {
        // Empty strings and absent optionals must come back as they were. Tool input is itself
        // JSON kept as a string, so its quotes are escaped inside the outer document.
        const QList<MessagePart> parts{
            QString::fromUtf8("многоязычный 文本 / \"quoted\"\n"),
            ReasoningPart{"thinking", QStringLiteral("sig"), QStringLiteral("opaque")},
            ReasoningPart{"", std::nullopt, std::nullopt},
            ToolCallPart{"toolu_1", "read", R"({"path":"a.txt"})"},
            ToolCallPart{"toolu_2", "list", ""},
            ToolResultPart{"toolu_1", "no", ToolResultPart::Outcome::denied},
            ToolResultPart{"toolu_2", "", ToolResultPart::Outcome::interrupted},
            ToolResultPart{"toolu_3", "boom", ToolResultPart::Outcome::error},
        };
        QCOMPARE(decodeMessageParts(encodeMessageParts(parts)), parts);
        QCOMPARE(encodeMessageParts({}), QByteArray("[]"));
    }

    void reasoningLeavesOutAbsentFields()
    {
        const nlohmann::ordered_json object = toJson(MessagePart(ReasoningPart{"t", std::nullopt, std::nullopt}));
        // A size of 1 shows that neither optional field was written, not even as null. Reading
        // accepts both forms: below, signature is null and redactedData is missing, and both come
        // back without a value.
        QCOMPARE(object["reasoning"].size(), size_t(1));
        QCOMPARE(object["reasoning"]["text"], "t");
        const auto parts = decodeMessageParts(R"([{"type":"reasoning","reasoning":{"text":"t","signature":null}}])");
        QCOMPARE(parts.size(), 1);
        QVERIFY(!parts[0].reasoning()->signature.has_value());
        QVERIFY(!parts[0].reasoning()->redactedData.has_value());
    }

    void otherKindKeysAreIgnored()
    {
        // The type alone chooses the payload. This toolCall has no name or input and would fail if
        // it were read.
        const auto parts = decodeMessageParts(R"([{"toolCall":{"id":"x"},"type":"text","text":"plain","more":1}])");
        QCOMPARE(parts, QList<MessagePart>{QStringLiteral("plain")});
    }

    void badListsFailWhole_data()
    {
        QTest::addColumn<QByteArray>("data");
        // The rows that form an array put this valid element first, so a decoder that kept the
        // parts read before the bad one would be caught.
        const QByteArray good = R"({"type":"text","text":"ok"})";
        QTest::newRow("unknown type") << "[" + good + R"(,{"type":"image","text":"x"}])";
        QTest::newRow("no type") << "[" + good + R"(,{"text":"x"}])";
        QTest::newRow("null type") << "[" + good + R"(,{"type":null,"text":"x"}])";
        QTest::newRow("toolCall without payload") << "[" + good + R"(,{"type":"toolCall"}])";
        QTest::newRow("tool call missing input") << "[" + good + R"(,{"type":"toolCall","toolCall":{"id":"a","name":"b"}}])";
        QTest::newRow("unknown outcome")
            << "[" + good + R"(,{"type":"toolResult","toolResult":{"callID":"a","output":"b","outcome":"maybe"}}])";
        QTest::newRow("text not a string") << "[" + good + R"(,{"type":"text","text":5}])";
        QTest::newRow("reasoning without text") << "[" + good + R"(,{"type":"reasoning","reasoning":{}}])";
        QTest::newRow("element not an object") << "[" + good + R"(,"text"])";
        QTest::newRow("not an array") << good;
        QTest::newRow("not JSON") << QByteArray("[{");
    }
    void badListsFailWhole()
    {
        QFETCH(QByteArray, data);
        // Only DecodingError or a type derived from it passes; a parse exception of nlohmann
        // escaping from the decoder fails the row.
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodeMessageParts(data));
    }

    void joinedText()
    {
        const QList<MessagePart> parts{QStringLiteral("  first\n"), ReasoningPart{"why", {}, {}}, QStringLiteral("   "),
                                       ToolCallPart{"1", "t", "{}"}, QStringLiteral("second")};
        // "  first\n" is trimmed to "first", the reasoning and the tool call are skipped, and the
        // blank text adds neither words nor a separator. That leaves two texts with one empty line
        // between them.
        QCOMPARE(MessagePart::joinedText(parts), QStringLiteral("first\n\nsecond"));
        QCOMPARE(MessagePart::joinedText({ToolCallPart{"1", "t", "{}"}}), QString());
        QCOMPARE(MessagePart::joinedText({}), QString());
        // Unicode white space (no-break space, line separator) is trimmed too.
        QCOMPARE(MessagePart::joinedText({QString::fromUtf8("\u00a0x\u2028")}), QStringLiteral("x"));
    }

    void decodeArguments_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("isObject");
        QTest::addColumn<QString>("dump");
        QTest::newRow("empty") << "" << true << "{}";
        QTest::newRow("blank") << " \n\t " << true << "{}";
        QTest::newRow("object with spaces") << R"(  {"a":1,"b":[true,null]}  )" << true << R"({"a":1,"b":[true,null]})";
        QTest::newRow("array") << "[1,2]" << false << "";
        // Valid JSON but no object, so it is refused, unlike blank input, which counts as an empty
        // object.
        QTest::newRow("null") << "null" << false << "";
        QTest::newRow("cut off") << R"({"a":)" << false << "";
        QTest::newRow("two documents") << "{} {}" << false << "";
        // The brackets balance, so this is well-formed JSON, refused for its depth alone: 5,000
        // arrays inside one object.
        QTest::newRow("too deep") << QString(QStringLiteral("{\"a\":") + QString(5000, u'[') + QString(5000, u']') + u'}') << false << "";
    }
    void decodeArguments()
    {
        QFETCH(QString, input);
        QFETCH(bool, isObject);
        QFETCH(QString, dump);
        const auto value = ToolCallPart::decodeArguments(input);
        QCOMPARE(value.has_value(), isObject);
        if (value)
            QCOMPARE(QString::fromStdString(value->dump()), dump);
    }

    void equalityAndHash()
    {
        const MessagePart a(ReasoningPart{"t", QStringLiteral("s"), std::nullopt});
        const MessagePart b(ReasoningPart{"t", QStringLiteral("s"), std::nullopt});
        // Differs from the other two only in redactedData, which holds a null string instead of no
        // value. Equality has to keep these apart; the hashes are not compared, since unequal
        // values may share one.
        const MessagePart c(ReasoningPart{"t", QStringLiteral("s"), QString()});
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(a != c);
        QVERIFY(MessagePart(QStringLiteral("x")) != MessagePart(ToolCallPart{"x", "", ""}));
    }
};

HALVERN_TEST(MessagePartTest)
#include "MessagePartTest.moc"
