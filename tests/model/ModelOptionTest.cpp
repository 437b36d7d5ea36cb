/*
 * Pins the rules for model ids, stored enum values and the JSON form of model lists. The id tests
 * are table driven: Qt Test calls the slot ending in _data first, then runs the slot of the same
 * name once per row, where QFETCH reads the columns by name. The JSON tests go through
 * decodeModelOptions and encodeModelOptions, checking both that good lists survive a round trip
 * and that bad ones throw. Absence of schemaURL is followed through decoding, encoding, equality
 * and hashing, since it must stay distinct from an empty string.
 */
#include "TestRegistry.h"

#include "model/values/DecodingError.h"
#include "model/values/ModelOption.h"
#include "model/values/StoredEnums.h"

#include <QTest>

using namespace halvern;

class ModelOptionTest : public QObject {
    Q_OBJECT
private slots:
    void capabilities_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("reasoning");
        QTest::addColumn<bool>("vision");
        QTest::newRow("gpt-4o") << "gpt-4o" << false << true;
        QTest::newRow("gpt-4o-mini") << "gpt-4o-mini" << false << true;
        // Capital letters in an id must not hide its capabilities.
        QTest::newRow("GPT-5-mini") << "GPT-5-mini" << true << true;
        QTest::newRow("gpt-35-turbo") << "gpt-35-turbo" << true << false;
        QTest::newRow("o1") << "o1" << true << true;
        // The "-mini" suffix alone does not settle vision: o1 has it and o1-mini does not, yet
        // o4-mini further down does.
        QTest::newRow("o1-mini") << "o1-mini" << true << false;
        QTest::newRow("o1-preview") << "o1-preview" << true << false;
        QTest::newRow("o3-mini") << "o3-mini" << true << false;
        QTest::newRow("o4-mini") << "o4-mini" << true << true;
        QTest::newRow("claude-3-5-haiku-latest") << "claude-3-5-haiku-latest" << false << true;
        QTest::newRow("claude-3-7-sonnet-latest") << "claude-3-7-sonnet-latest" << true << true;
        QTest::newRow("claude-sonnet-4-5") << "claude-sonnet-4-5" << true << true;
        QTest::newRow("claude-5") << "claude-5" << true << false;
        QTest::newRow("deepseek-v3") << "deepseek-v3" << false << false;
        // The point release matters here: v3 in the row above expects no reasoning, v3.1 expects
        // it.
        QTest::newRow("deepseek-v3.1-terminus") << "deepseek-v3.1-terminus" << true << false;
        QTest::newRow("deepseek-reasoner") << "deepseek-reasoner" << true << false;
        QTest::newRow("qwen2.5-vl-72b-instruct") << "qwen2.5-vl-72b-instruct" << false << true;
        // The letters "vl" inside a longer word must not count as vision, while the separate "vl"
        // in the qwen row does.
        QTest::newRow("internvl2-8b") << "internvl2-8b" << false << false;
        QTest::newRow("grok-4") << "grok-4" << false << true;
        QTest::newRow("gemini-2.0-flash") << "gemini-2.0-flash" << false << true;
        QTest::newRow("empty") << "" << false << false;
    }
    void capabilities()
    {
        QFETCH(QString, id);
        QFETCH(bool, reasoning);
        QFETCH(bool, vision);
        QCOMPARE(ModelOption::inferReasoningSupport(id), reasoning);
        QCOMPARE(ModelOption::inferVisionSupport(id), vision);
    }

    void idTokens_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("tokens");
        // Tokens come out lower-cased, and the dot splits too, so "2.5" is divided between "qwen2"
        // and "5".
        QTest::newRow("qwen") << "Qwen2.5-VL-72B" << QStringList{"qwen2", "5", "vl", "72b"};
        QTest::newRow("o1-mini") << "o1-mini" << QStringList{"o1", "mini"};
        // Two separators in a row, as in "e..f", yield no empty token between them.
        QTest::newRow("separators") << "a/b:c_d e..f" << QStringList{"a", "b", "c", "d", "e", "f"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("only separators") << "--//" << QStringList{};
        // Accented and Chinese characters stay inside tokens, and so does the superscript two,
        // which is a number character but not a decimal digit.
        QTest::newRow("unicode letters") << QString::fromUtf8("Modèle-模型²") << QStringList{QString::fromUtf8("modèle"), QString::fromUtf8("模型²")};
    }
    void idTokens()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, tokens);
        QCOMPARE(ModelOption::idTokens(id), tokens);
    }

    // Stored values match case-sensitively, and a mismatch gives nullopt instead of a default.
    void enumerationsParseExactly()
    {
        QCOMPARE(fromRawValue<ReasoningLevel>(u"medium"), ReasoningLevel::medium);
        QCOMPARE(fromRawValue<ReasoningLevel>(u"Medium"), std::nullopt);
        QCOMPARE(fromRawValue<ReasoningLevel>(u"High"), std::nullopt);
        QCOMPARE(fromRawValue<ProviderKind>(u"openAI"), ProviderKind::openAI);
        QCOMPARE(fromRawValue<ProviderKind>(u"openai"), std::nullopt);
        QCOMPARE(fromRawValue<MessageRole>(u"system"), MessageRole::system);
        QCOMPARE(rawValue(ProviderCategory::video), QStringLiteral("video"));
        QCOMPARE(rawValue(MediaKind::image), QStringLiteral("image"));
        // The order of the cases is checked as well as their presence. The parentheses around the
        // vector keep the macro from splitting its commas into extra arguments.
        QCOMPARE(allCases<ReasoningLevel>(), (std::vector<ReasoningLevel>{ReasoningLevel::off, ReasoningLevel::low,
                                                                          ReasoningLevel::medium, ReasoningLevel::high,
                                                                          ReasoningLevel::max}));
        QCOMPARE(allCases<ProviderKind>().size(), size_t(3));
        QCOMPARE(allCases<ProviderCategory>().size(), size_t(3));
        QCOMPARE(allCases<MediaKind>().size(), size_t(2));
    }

    void jsonRoundTripKeepsAbsentSchemaURL()
    {
        // The unknown key "extra" must be ignored, not rejected.
        const QByteArray data = R"([{"id":"m","name":"M","supportsReasoning":true,"supportsVision":false,"extra":1}])";
        const QList<ModelOption> options = decodeModelOptions(data);
        QCOMPARE(options.size(), 1);
        QCOMPARE(options[0].id, QStringLiteral("m"));
        QVERIFY(options[0].supportsReasoning);
        QVERIFY(!options[0].schemaURL.has_value());
        const QByteArray encoded = encodeModelOptions(options);
        // An absent URL leaves its key out of the output altogether, not written as null.
        QVERIFY(!encoded.contains("schemaURL"));
        QCOMPARE(decodeModelOptions(encoded), options);

        ModelOption withURL{"x", "X", false, true, QStringLiteral("https://example.com/s.json")};
        QCOMPARE(decodeModelOptions(encodeModelOptions({withURL})), QList<ModelOption>{withURL});
        QCOMPARE(encodeModelOptions({}), QByteArray("[]"));
    }

    void badModelListsFailWhole_data()
    {
        QTest::addColumn<QByteArray>("data");
        // The first entry is valid, so this row shows that one bad entry fails the list instead of
        // yielding the good part.
        QTest::newRow("missing supportsVision")
            << QByteArray(R"([{"id":"a","name":"A","supportsReasoning":true,"supportsVision":true},{"id":"b","name":"B","supportsReasoning":true}])");
        QTest::newRow("null name") << QByteArray(R"([{"id":"a","name":null,"supportsReasoning":true,"supportsVision":true}])");
        // The number 1 must not be converted to true.
        QTest::newRow("number for bool") << QByteArray(R"([{"id":"a","name":"A","supportsReasoning":1,"supportsVision":true}])");
        QTest::newRow("schemaURL number") << QByteArray(R"([{"id":"a","name":"A","supportsReasoning":true,"supportsVision":true,"schemaURL":3}])");
        QTest::newRow("not an array") << QByteArray(R"({"id":"a"})");
        QTest::newRow("not JSON") << QByteArray("nope");
        // No bytes at all is an error, unlike "[]", which is a valid empty list.
        QTest::newRow("empty data") << QByteArray();
        QTest::newRow("trailing garbage") << QByteArray("[] x");
    }
    void badModelListsFailWhole()
    {
        QFETCH(QByteArray, data);
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodeModelOptions(data));
    }

    // Null is accepted for this optional key and reads the same as a missing one, whereas a null
    // name throws.
    void nullSchemaURLIsAbsent()
    {
        const auto options = decodeModelOptions(R"([{"id":"a","name":"A","supportsReasoning":false,"supportsVision":false,"schemaURL":null}])");
        QVERIFY(!options[0].schemaURL.has_value());
    }

    void equalityTellsAbsentFromEmpty()
    {
        ModelOption a{"m", "M", true, true, std::nullopt};
        ModelOption b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // The optional now holds a value, a null QString, so it differs from the nullopt in a.
        b.schemaURL = QString();
        QVERIFY(a != b);
        // Unequal values may share a hash in general; this pins that the presence of the URL feeds
        // into it.
        QVERIFY(qHash(a) != qHash(b));
    }
};

// The .moc include below has to follow the class, because Q_OBJECT is used in a source file and
// the generated code needs the full definition.
HALVERN_TEST(ModelOptionTest)
#include "ModelOptionTest.moc"
