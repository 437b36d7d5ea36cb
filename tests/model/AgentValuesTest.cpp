/*
 * Pins down the value types of the agent model: the text form of the permission modes, the JSON
 * form of permission rules, and equality with hashing. Encoding is compared byte by byte and then
 * decoded again, so a change to names, key order or spacing shows up here.
 */
#include "TestRegistry.h"

#include "model/values/AgentPermission.h"
#include "model/values/AgentToolDefinition.h"
#include "model/values/DecodingError.h"

#include <QSet>
#include <QTest>

using namespace halvern;

class AgentValuesTest : public QObject {
    Q_OBJECT
private slots:
    void permissionModes()
    {
        const std::vector<AgentPermissionMode> all = allCases<AgentPermissionMode>();
        QStringList raw;
        for (AgentPermissionMode mode : all)
            raw << rawValue(mode);
        // Fixes both the spelling and the order in which allCases gives the modes.
        QCOMPARE(raw, (QStringList{"manual", "acceptEdits", "plan", "bypass", "fullTrust"}));
        for (const QString &text : raw)
            QCOMPARE(rawValue(*fromRawValue<AgentPermissionMode>(text)), text);
        // The lookup is case-sensitive and gives no value for unknown text.
        QCOMPARE(fromRawValue<AgentPermissionMode>(u"Manual"), std::nullopt);
        QCOMPARE(fromRawValue<AgentPermissionMode>(u"fulltrust"), std::nullopt);
        QVERIFY(bypassesPrompts(AgentPermissionMode::bypass));
        QVERIFY(bypassesPrompts(AgentPermissionMode::fullTrust));
        QVERIFY(!bypassesPrompts(AgentPermissionMode::acceptEdits));
    }

    void rulesRoundTripInKeyOrder()
    {
        const QList<PermissionRule> rules{{"shell", "git status*"}, {"write", "*"}};
        const QByteArray data = encodePermissionRules(rules);
        // The output is compact, with tool before pattern in each object.
        QCOMPARE(data, QByteArray(R"([{"tool":"shell","pattern":"git status*"},{"tool":"write","pattern":"*"}])"));
        QCOMPARE(decodePermissionRules(data), rules);
    }

    void badRulesFail_data()
    {
        QTest::addColumn<QByteArray>("data");
        // The first rule is valid, yet the whole array is rejected: one bad element gives an
        // exception, not a shorter list.
        QTest::newRow("missing pattern") << QByteArray(R"([{"tool":"a","pattern":"b"},{"tool":"c"}])");
        QTest::newRow("null tool") << QByteArray(R"([{"tool":null,"pattern":"b"}])");
        QTest::newRow("number pattern") << QByteArray(R"([{"tool":"a","pattern":1}])");
        // A single rule is not accepted in place of an array.
        QTest::newRow("object") << QByteArray(R"({"tool":"a","pattern":"b"})");
    }
    void badRulesFail()
    {
        QFETCH(QByteArray, data);
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodePermissionRules(data));
    }

    void valuesCompareByAllFields()
    {
        QSet<PermissionRule> set{{"a", "b"}, {"a", "b"}, {"a", "c"}};
        // The repeated pair counts once, while a different pattern makes a separate rule: three
        // entries leave two.
        QCOMPARE(set.size(), 2);
        const AgentToolDefinition a{"read", "Reads a file", R"({"type":"object"})"};
        AgentToolDefinition b = a;
        QCOMPARE(a, b);
        // Equal values must hash alike, or lookups in a hash or set would miss them.
        QCOMPARE(qHash(a), qHash(b));
        b.parametersJSON = "{}";
        QVERIFY(a != b);
    }
};

HALVERN_TEST(AgentValuesTest)
#include "AgentValuesTest.moc"
