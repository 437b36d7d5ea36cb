/*
 * Checks how a conversation record turns stored permission data into values the permission gate
 * can use. Each test builds a record outside any store, sets the raw mode or the raw rule bytes,
 * and reads them back through the typed getters. Unusable input has to fall back to the stricter
 * reading: manual mode, or no saved rules.
 */
#include "TestRegistry.h"

#include "agent/core/PermissionRules.h"
#include "model/records/ConversationRecord.h"

#include <QTest>

using namespace halvern;

namespace {
std::unique_ptr<ConversationRecord> makeConversation()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return std::make_unique<ConversationRecord>(QUuid::createUuid(), "t", std::nullopt, "m", "medium", "", now, now);
}
} // namespace

// What the gate reads of a conversation: its mode and saved rules, whatever the stored bytes.
class ConversationPermissionsTest : public QObject {
    Q_OBJECT
private slots:
    // The column is a QVariant so that a row can tell an absent value from an empty string; both
    // must end in manual mode.
    void modes_data()
    {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<int>("mode");
        QTest::newRow("absent") << QVariant() << int(AgentPermissionMode::manual);
        QTest::newRow("plan") << QVariant("plan") << int(AgentPermissionMode::plan);
        QTest::newRow("fullTrust") << QVariant("fullTrust") << int(AgentPermissionMode::fullTrust);
        QTest::newRow("unknown") << QVariant("yolo") << int(AgentPermissionMode::manual);
        QTest::newRow("wrong case") << QVariant("Bypass") << int(AgentPermissionMode::manual);
        QTest::newRow("empty") << QVariant("") << int(AgentPermissionMode::manual);
    }
    void modes()
    {
        QFETCH(QVariant, raw);
        QFETCH(int, mode);
        auto conversation = makeConversation();
        // An invalid QVariant becomes nullopt. An empty string is a valid one and is stored as
        // such.
        conversation->setPermissionModeRaw(raw.isValid() ? std::optional<QString>(raw.toString()) : std::nullopt);
        QCOMPARE(int(conversation->permissionMode()), mode);
    }

    void rules_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("count");
        QTest::newRow("valid") << QByteArray(R"([{"tool":"shell","pattern":"git *"},{"tool":"webfetch","pattern":"*.a.com"}])")
                               << 2;
        QTest::newRow("not json") << QByteArray("[{\"tool\":") << 0;
        QTest::newRow("not an array") << QByteArray(R"({"tool":"shell","pattern":"*"})") << 0;
        QTest::newRow("missing pattern") << QByteArray(R"([{"tool":"shell"}])") << 0;
        QTest::newRow("null pattern") << QByteArray(R"([{"tool":"shell","pattern":null}])") << 0;
        QTest::newRow("number tool") << QByteArray(R"([{"tool":1,"pattern":"*"}])") << 0;
        // The first entry is well formed and would match anything, yet it is dropped with the bad
        // one: the list is taken whole or not at all.
        QTest::newRow("one bad entry spoils all") << QByteArray(R"([{"tool":"shell","pattern":"*"},3])") << 0;
        QTest::newRow("empty bytes") << QByteArray("") << 0;
        // The length is given because the array holds a zero byte, where a length found by
        // scanning would stop after two bytes.
        QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01", 4) << 0;
    }
    void rules()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, count);
        auto conversation = makeConversation();
        conversation->setPermissionRulesData(data);
        const QList<PermissionRule> rules = conversation->permissionRules();
        QCOMPARE(rules.size(), count);
        // "git *" covers "git log *" in the one row that yields rules. In the others no rule may
        // be left to match.
        QCOMPARE(firstMatchingRule(rules, "shell", "git log *").has_value(), count > 0);
    }

    void savedRulesRoundTrip()
    {
        auto conversation = makeConversation();
        const QList<PermissionRule> rules = { { "shell", "npm *" }, { "webfetch", "*.Example.com" } };
        conversation->setPermissionRules(rules);
        // Letter case is kept in storage; the match below shows that it is ignored when a webfetch
        // host is compared.
        QCOMPARE(conversation->permissionRules(), rules);
        QVERIFY(firstMatchingRule(conversation->permissionRules(), "webfetch", "docs.example.com"));
        conversation->setPermissionRules({});
        // Saving an empty list clears the stored data instead of writing an empty array.
        QVERIFY(!conversation->permissionRulesData());
    }
};

HALVERN_TEST(ConversationPermissionsTest)
#include "ConversationPermissionsTest.moc"
