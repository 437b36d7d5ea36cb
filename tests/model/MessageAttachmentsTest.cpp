/*
 * Tests the conversions between a message record's raw columns and its typed accessors:
 * attachments as a JSON array, charge request ids as comma-separated text, and token counts. An
 * empty list is stored as an absent value, and reading leaves undecodable bytes as they are. The
 * messages belong to no conversation and no store, so the record's own logic is all that runs.
 * Captured log lines show whether a conversion reported a failure.
 */
#include "StoreFixture.h"
#include "TestRegistry.h"

#include "platform/log/LogCapture.h"

#include <QTest>

#include <limits>

using namespace halvern;
using namespace halvern::test;

namespace {
ChatAttachment attachment(const QString &name)
{
    return {QUuid::createUuid(), "file", name, name, "text/plain"};
}
} // namespace

class MessageAttachmentsTest : public QObject {
    Q_OBJECT

private slots:
    void initializerStoresAttachments()
    {
        MessageRecord none(QUuid::createUuid(), MessageRole::user, "hi", at(1), false, QList<ChatAttachment>{}, nullptr);
        QVERIFY(!none.attachmentsData());
        const ChatAttachment a = attachment("a.txt");
        MessageRecord one(QUuid::createUuid(), MessageRole::user, "hi", at(1), false, {a}, nullptr);
        QCOMPARE(one.attachments(), QList<ChatAttachment>{a});
        QCOMPARE(nlohmann::json::parse(one.attachmentsData()->toStdString()).size(), size_t(1));
        // Setting an empty list clears the column again instead of storing "[]".
        one.setAttachments({});
        QVERIFY(!one.attachmentsData());
    }

    void undecodableAttachmentsReadAsNone_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not an array") << QByteArray(R"({"id":"x"})");
        QTest::newRow("not json") << QByteArray("\xff\xfe garbage");
        // One missing field spoils the whole list, even though the other fields are there.
        QTest::newRow("no mimeType") << QByteArray(
            R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"file","name":"a","location":"a"}])");
    }
    void undecodableAttachmentsReadAsNone()
    {
        QFETCH(QByteArray, data);
        auto message = newMessage(nullptr);
        message->setAttachmentsData(data);
        LogCapture log;
        QVERIFY(message->attachments().isEmpty());
        // The bytes outlive the failed read, so showing a message does not destroy data that could
        // not be decoded.
        QCOMPARE(*message->attachmentsData(), data);
        const QStringList lines = log.messages("HalvernAI.models");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].startsWith("MessageRecord.attachments decode failed: "));
    }

    // Text an attachment cannot carry as UTF-8 (a lone surrogate) never fails the encode that
    // would otherwise have to keep the former bytes: it is written with a replacement character
    // and no attachment is lost.
    void unencodableTextKeepsEveryAttachment()
    {
        auto message = newMessage(nullptr);
        const ChatAttachment plain = attachment("plain.txt");
        message->setAttachments({plain});
        // 0xD800 is one half of a surrogate pair and has no UTF-8 form by itself.
        const QString broken = QStringLiteral("half ") + QChar(0xD800) + QStringLiteral(".txt");
        LogCapture log;
        message->setAttachments({plain, attachment(broken)});
        QVERIFY(log.messages("HalvernAI.models").isEmpty());
        const QList<ChatAttachment> stored = message->attachments();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0], plain);
        // The lone surrogate becomes a replacement character; the rest of the name stays.
        QVERIFY(stored[1].name.startsWith(QStringLiteral("half ")) && stored[1].name.endsWith(QStringLiteral(".txt")));
        // One unit was replaced by one unit, so the length stays 5 + 1 + 4 = 10.
        QCOMPARE(stored[1].name.size(), broken.size());
    }

    void chargeRequestIDs()
    {
        auto message = newMessage(nullptr);
        QVERIFY(message->chargeRequestIDs().isEmpty());
        message->setChargedQuota(12);
        // Adding nothing still drops the charged quota of 12, and leaves the raw ids absent rather
        // than empty.
        message->addChargeRequestIDs({});
        QVERIFY(!message->chargeRequestIDsRaw());
        QVERIFY(!message->chargedQuota());
        // Empty pieces are skipped on reading: "a,,b," holds just a and b.
        message->setChargeRequestIDsRaw(QString("a,,b,"));
        QCOMPARE(message->chargeRequestIDs(), QStringList({"a", "b"}));
        message->setChargedQuota(5);
        // "b" is stored already and "c" comes twice, so one "c" is added. The raw text is
        // rewritten without its gaps, and the quota of 5 is dropped because it no longer matches
        // the ids.
        message->addChargeRequestIDs({"b", "c", "c"});
        QCOMPARE(message->chargeRequestIDsRaw(), std::optional<QString>("a,b,c"));
        QVERIFY(!message->chargedQuota());
    }

    void usageAddsUp()
    {
        auto message = newMessage(nullptr);
        message->addUsage(1200, 300);
        QCOMPARE(message->contextTokens(), std::optional<qint64>(1200));
        QCOMPARE(message->inputTokens(), std::optional<qint64>(1200));
        QCOMPARE(message->outputTokens(), std::optional<qint64>(300));
        // Input and output add up, 1200 + 1500 = 2700 and 300 + 100 = 400, while the context count
        // is replaced by the latest input, 1500.
        message->addUsage(1500, 100);
        QCOMPARE(message->contextTokens(), std::optional<qint64>(1500));
        QCOMPARE(message->inputTokens(), std::optional<qint64>(2700));
        QCOMPARE(message->outputTokens(), std::optional<qint64>(400));
    }

    // Stored totals stop at the largest count instead of wrapping to a negative one.
    void usageSaturates()
    {
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        auto message = newMessage(nullptr);
        message->addUsage(most - 1, most);
        // Both sums would pass the limit, input by 4 and output by 1, so they stop at it. The
        // context count is replaced, not added, and becomes 5.
        message->addUsage(5, 1);
        QCOMPARE(message->contextTokens(), std::optional<qint64>(5));
        QCOMPARE(message->inputTokens(), std::optional<qint64>(most));
        QCOMPARE(message->outputTokens(), std::optional<qint64>(most));
    }
};

HALVERN_TEST(MessageAttachmentsTest)
#include "MessageAttachmentsTest.moc"
