/*
 * Pins down how role JSON is written, compared, hashed and read. The cases work directly on
 * nlohmann values, with no service or store, so each stands alone and they can run in any order.
 * Where the bytes matter, a table feeds numbers through the encoder; the rest parse small literals
 * and check what comes back for missing, mistyped or extreme values.
 */
#include "TestRegistry.h"

#include "roleplay/JSONValue.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace halvern;
using json = nlohmann::json;

// The JSON value every roleplay body and record is made of: the body writer's number rule,
// equality and hashing, and the lenient readers.
class RoleplayJSONTest : public QObject {
    Q_OBJECT

private slots:
    void numbersAreWrittenByTheIntegerRule_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("three") << 3.0 << QByteArray("3");
        QTest::newRow("two and a half") << 2.5 << QByteArray("2.5");
        QTest::newRow("minus zero") << -0.0 << QByteArray("0");
        // Whole numbers below 1e15 in size are written as integers. From 1e15 on, the
        // floating-point form is kept, so 1e15 gives 1e+15 while one less gives fifteen nines.
        QTest::newRow("1e15 is not below the bound") << 1e15 << QByteArray("1e+15");
        QTest::newRow("1e15 - 1") << 1e15 - 1 << QByteArray("999999999999999");
        QTest::newRow("negative whole") << -20.0 << QByteArray("-20");
    }
    void numbersAreWrittenByTheIntegerRule()
    {
        QFETCH(double, number);
        QFETCH(QByteArray, written);
        QCOMPARE(RoleplayJSON::encode(json{{"n", number}}), QByteArray("{\"n\":") + written + "}");
    }

    // JSON cannot carry NaN or an infinity; nlohmann would quietly write null. Nothing is written.
    void nonFiniteNumbersAreRefused_data()
    {
        QTest::addColumn<double>("number");
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
    }
    void nonFiniteNumbersAreRefused()
    {
        QFETCH(double, number);
        // The bad number sits in an array inside two objects, so the encoder has to check the
        // whole tree and not just the top level.
        const json nested = {{"config", {{"list", {1, number}}}}};
        QVERIFY_THROWS_EXCEPTION(JSONEncodingError, RoleplayJSON::encode(nested));
        QVERIFY(!JSONEncodingError().localizedDescription().isEmpty());
    }

    void equalityIgnoresKeyOrderAndNumberForm()
    {
        const json a = json::parse(R"({"b": 3, "a": [1, {"y": true, "x": null}]})");
        const json b = json::parse(R"({"a": [1.0, {"x": null, "y": true}], "b": 3.0})");
        QVERIFY(a == b);
        // Values that compare equal must hash equally, or a hashed container would miss them. Here
        // 3 and 3.0, and a different key order, have to give the same hash.
        QCOMPARE(RoleplayJSON::hash(a), RoleplayJSON::hash(b));
        QVERIFY(json(-0.0) == json(0));
        QCOMPARE(RoleplayJSON::hash(json(-0.0)), RoleplayJSON::hash(json(0)));
        QVERIFY(!(json(std::nan("")) == json(std::nan(""))));
        // Booleans are kept apart from numbers, and the order of array items counts, unlike the
        // order of keys.
        QVERIFY(json(true) != json(1));
        QVERIFY(json::parse("[1, 2]") != json::parse("[2, 1]"));
    }

    void decodingAnyTopLevelValue()
    {
        QCOMPARE(RoleplayJSON::decode("[1]"), std::optional(json::array({1})));
        QCOMPARE(RoleplayJSON::decode("\"x\""), std::optional(json("x")));
        QVERIFY(!RoleplayJSON::decode("nope"));
        // Where an object is required, anything else, including empty input, turns into an empty
        // object. The general decoder reports unreadable text as no value instead.
        QCOMPARE(RoleplayJSON::decodeObject("[1]"), json::object());
        QCOMPARE(RoleplayJSON::decodeObject(""), json::object());
        QCOMPARE(RoleplayJSON::decodeObject("{\"a\":1}"), json({{"a", 1}}));
    }

    void readersTreatOtherTypesAsAbsent()
    {
        const json o = json::parse(R"({"s": "x", "e": "", "n": -2.9, "big": 1e300, "t": true, "one": 1,
                                       "ns": "3", "list": ["a", 2, null, "b"], "obj": {}})");
        QCOMPARE(jsonString("s", o), QStringLiteral("x"));
        QCOMPARE(jsonString("n", o), QString());
        // An empty string is present for this reader but absent for nonEmptyString.
        QCOMPARE(jsonOptionalString("e", o), std::optional(QString()));
        QCOMPARE(jsonOptionalString("n", o), std::nullopt);
        QCOMPARE(nonEmptyString("e", o), std::nullopt);
        QCOMPARE(nonEmptyString("s", o), std::optional(QStringLiteral("x")));
        // Fractions are cut toward zero, so -2.9 gives -2. Text such as "3" is not converted and
        // reads as 0.
        QCOMPARE(jsonInteger("n", o), qint64(-2));
        QCOMPARE(jsonInteger("ns", o), qint64(0));
        QCOMPARE(jsonInteger("missing", o), qint64(0));
        // A number outside the 64-bit range reads as 0 here, whereas the library's update time
        // saturates.
        QCOMPARE(jsonInteger("big", o), qint64(0));
        QVERIFY(jsonFlag("t", o));
        QVERIFY(!jsonFlag("one", o));
        QVERIFY(!jsonFlag("s", o));
        // Items that are not strings are skipped, so the 2 and the null vanish and the order of
        // the rest is kept.
        QCOMPARE(jsonStrings("list", o), QStringList({"a", "b"}));
        QCOMPARE(jsonStrings("obj", o), QStringList());
        json changed = o;
        // An empty list is stored as an empty array, so the key is present. Erasing that key gives
        // back the original value, which shows that nothing else was touched.
        setStringArray({}, "tags", changed);
        QCOMPARE(changed["tags"], json::array());
        changed.erase("tags");
        QCOMPARE(changed, o);
    }
};

HALVERN_TEST(RoleplayJSONTest)
#include "RoleplayJSONTest.moc"
