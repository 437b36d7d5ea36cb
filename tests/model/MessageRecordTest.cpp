/*
 * Checks where a message record takes its parts from: a live box published for its id comes first,
 * then a cache entry made from the same bytes, then a decode of the stored bytes. The box and the
 * cache are shared by the whole process and keyed by message id, so the tests work on new messages
 * and the streaming test removes its box at the end. Writes go to the stored bytes and leave the
 * box alone. The last test takes the parts through a store file and back.
 */
#include "TestRegistry.h"

#include "StoreFixture.h"
#include "model/parts/LiveMessageParts.h"
#include "model/parts/MessagePartsCache.h"
#include "platform/log/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {
// Has to match the start of the line that parts() logs, or the failures below are not counted.
const QString decodeFailed = QStringLiteral("MessageRecord.parts decode failed: ");

QStringList decodeFailures(const LogCapture &log)
{
    QStringList out;
    for (const QString &line : log.messages(QStringLiteral("HalvernAI.models")))
        if (line.startsWith(decodeFailed))
            out << line;
    return out;
}
} // namespace

class MessageRecordTest : public QObject {
    Q_OBJECT
private slots:
    void roleReadsWithFallback_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<MessageRole>("role");
        QTest::newRow("user") << "user" << MessageRole::user;
        QTest::newRow("system") << "system" << MessageRole::system;
        QTest::newRow("assistant") << "assistant" << MessageRole::assistant;
        // Matching is case-sensitive: "User" is not the user role and falls back to assistant, as
        // empty text does.
        QTest::newRow("User") << "User" << MessageRole::assistant;
        QTest::newRow("empty") << "" << MessageRole::assistant;
    }
    void roleReadsWithFallback()
    {
        QFETCH(QString, raw);
        QFETCH(MessageRole, role);
        auto message = newMessage(nullptr);
        message->setRoleRaw(raw);
        QCOMPARE(message->role(), role);
    }

    void initializerStoresItsArguments()
    {
        auto conversation = newConversation();
        // Declared after the conversation it points to, so it is destroyed first.
        MessageRecord message(QUuid::createUuid(), MessageRole::system, "note", at(9), true, conversation.get());
        QCOMPARE(message.roleRaw(), QStringLiteral("system"));
        QCOMPARE(message.conversation(), conversation.get());
        QCOMPARE(message.conversationID(), conversation->id());
        QVERIFY(!message.partsData() && !message.attachmentsData() && !message.contextTokens() && !message.chargedQuota());
        QVERIFY(!message.isScratch());
        message.setIsScratch(true);
        QVERIFY(message.isScratch());
    }

    void partsWriteAndRead()
    {
        auto message = newMessage(nullptr);
        QSignalSpy parts(message.get(), &MessageRecord::partsChanged);
        const QList<MessagePart> list{QStringLiteral("text"), ToolCallPart{"c1", "read", "{}"}};
        message->setParts(list);
        QCOMPARE(parts.count(), 1);
        QCOMPARE(message->parts(), list);
        // Decodes the stored bytes directly, which a value held only in the cache would not
        // satisfy.
        QCOMPARE(decodeMessageParts(*message->partsData()), list);
        // An empty list clears the bytes instead of storing "[]", drops the cache entry and still
        // signals, which brings the count to 2.
        message->setParts({});
        QVERIFY(!message->partsData());
        QVERIFY(!MessagePartsCache::shared().object(message->idText()));
        QVERIFY(message->parts().isEmpty());
        QCOMPARE(parts.count(), 2);
    }

    void readsDecodeOnceWhileBytesStayTheSame()
    {
        auto message = newMessage(nullptr);
        const QByteArray data = encodeMessageParts({QStringLiteral("stored")});
        message->setPartsData(data);
        QCOMPARE(message->parts(), QList<MessagePart>{QStringLiteral("stored")});
        // Plant an entry with the same bytes: a read that uses the cache returns it.
        MessagePartsCache::shared().setObject(message->idText(), std::make_shared<const MessagePartsCache::Entry>(
                                                                     MessagePartsCache::Entry{data, {QStringLiteral("cached")}}));
        QCOMPARE(message->parts(), QList<MessagePart>{QStringLiteral("cached")});
        // Other bytes (another writer): decoded again, never stale.
        message->setPartsData(encodeMessageParts({QStringLiteral("new")}));
        // Getting "cached" here would mean that the entry was taken by id without comparing its
        // bytes.
        QCOMPARE(message->parts(), QList<MessagePart>{QStringLiteral("new")});
    }

    void evictedEntriesDecodeAgain()
    {
        std::vector<std::unique_ptr<MessageRecord>> messages;
        // 70 writes against a limit of 64 push out the oldest entries, so the first message must
        // have lost its own. Reading it decodes the bytes again and puts the entry back.
        for (int i = 0; i < 70; ++i) {
            messages.push_back(newMessage(nullptr));
            messages.back()->setParts({QString::number(i)});
        }
        QVERIFY(MessagePartsCache::shared().count() <= 64);
        QVERIFY(!MessagePartsCache::shared().object(messages.front()->idText()));
        QCOMPARE(messages.front()->parts(), QList<MessagePart>{QStringLiteral("0")});
        QVERIFY(MessagePartsCache::shared().object(messages.front()->idText()));
    }

    void undecodablePartsReadAsNoneAndAreLogged_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not JSON") << QByteArray("{oops");
        // The first element is sound, but one bad outcome makes the whole list unreadable, so
        // "fine" must not appear.
        QTest::newRow("one bad element")
            << QByteArray(R"([{"type":"text","text":"fine"},{"type":"toolResult","toolResult":{"callID":"a","output":"b","outcome":"odd"}}])");
        // Empty bytes are a stored value that fails to decode, unlike the absent data an empty
        // list leaves.
        QTest::newRow("empty bytes") << QByteArray("", 0);
    }
    void undecodablePartsReadAsNoneAndAreLogged()
    {
        QFETCH(QByteArray, data);
        auto message = newMessage(nullptr);
        message->setPartsData(data);
        LogCapture log;
        QVERIFY(message->parts().isEmpty());
        QVERIFY(message->parts().isEmpty());
        QCOMPARE(decodeFailures(log).size(), 2); // every read tries again
        QCOMPARE(message->partsData(), data);    // the bytes stay as they are
    }

    void liveBoxWinsWhileStreaming()
    {
        auto message = newMessage(nullptr);
        message->setParts({QStringLiteral("stored")});
        LiveMessageParts::publish({QStringLiteral("live")}, message->id());
        // Starts after the first write and the first publish, so the one signal counted below
        // comes from the second publish.
        QSignalSpy parts(message.get(), &MessageRecord::partsChanged);
        QCOMPARE(message->parts(), QList<MessagePart>{QStringLiteral("live")});
        LiveMessageParts::publish({QStringLiteral("live"), QStringLiteral("more")}, message->id());
        QCOMPARE(parts.count(), 1); // the record follows the box it was read from
        QCOMPARE(message->parts().size(), 2);
        message->setParts({QStringLiteral("committed")}); // writes never touch the box
        QCOMPARE(LiveMessageParts::box(message->id())->parts().size(), 2);
        // Removing the box uncovers the stored parts. The final parts have to be written before
        // this, or a read in between would return the old "stored" list.
        LiveMessageParts::remove(message->id());
        QCOMPARE(message->parts(), QList<MessagePart>{QStringLiteral("committed")});
    }

    void partsSurviveReopen()
    {
        StoreFile file;
        const QList<MessagePart> list{ReasoningPart{"hmm", QStringLiteral("sig"), std::nullopt},
                                      ToolResultPart{"c", "out", ToolResultPart::Outcome::error}};
        QUuid id;
        {
            // This block ends the first context before the file is opened again. The parts cache
            // outlives it, but an entry serves only equal bytes, so the bytes must still come from
            // the file.
            auto context = file.open()->mainContext();
            auto *conversation = context->insert(newConversation());
            auto *message = context->insert(newMessage(conversation));
            message->setParts(list);
            // The record belongs to the context, so only its id is carried out of the block.
            id = message->id();
            QVERIFY(context->save());
        }
        auto context = file.open()->mainContext();
        QCOMPARE(context->find<MessageRecord>(id)->parts(), list);
    }
};

HALVERN_TEST(MessageRecordTest)
#include "MessageRecordTest.moc"
