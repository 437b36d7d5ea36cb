/*
 * Checks the bookkeeping around a running reply without any screen: the registry of running
 * generations, the stream ticker and the rule for leftover empty replies. The registry holds one
 * run per conversation, and a run is entered by start, asked to end by cancel and taken out by
 * finish. Finish needs both the conversation and the message id, which keeps a late, superseded
 * run from removing its successor. The placeholder rule is tried on single records built in
 * memory, one condition changed at a time.
 */
#include "ChatTestSupport.h"
#include "TestRegistry.h"

#include "chat/controller/ChatStreamTicker.h"
#include "chat/controller/StalePlaceholders.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace halvern;
using namespace halvern::test;

// Every test makes its own registry, ticker or record, so no state passes from one to the next and
// their order does not matter.
class ChatRegistryTest : public QObject {
    Q_OBJECT
private slots:
    void startReplacesAndCancelsTheRunningTask()
    {
        ChatGenerationRegistry registry;
        const QUuid conversation = QUuid::createUuid();
        const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
        // The test keeps its own handles. Cancelling through the registry shows up in them, so a
        // handle shares its state with what was registered.
        TaskHandle a, b;
        registry.start(conversation, first, a);
        QVERIFY(registry.isGenerating(conversation));
        QCOMPARE(registry.generatingMessageID(conversation), first);

        // A second start for the same conversation needs no finish in between: it cancels the old
        // task and puts the new message id in its place in one step.
        registry.start(conversation, second, b);
        QVERIFY(a.isCancelled());
        QVERIFY(!b.isCancelled());
        QCOMPARE(registry.generatingMessageID(conversation), second);

        // The superseded run's finish leaves the newer entries; the newer run's own removes them.
        registry.finish(conversation, first);
        // The first run's finish names a message that is no longer registered. If only the
        // conversation were compared, the screen would show the second run as ended while it still
        // writes.
        QVERIFY(registry.isGenerating(conversation));
        registry.finish(conversation, second);
        QVERIFY(!registry.isGenerating(conversation));
        QVERIFY(!registry.generatingMessageID(conversation));
    }

    // Cancelling is a request and finishing is the end. In between the run may still write its
    // last state, so the conversation goes on counting as generating.
    void cancelKeepsTheEntryUntilFinish()
    {
        ChatGenerationRegistry registry;
        const QUuid conversation = QUuid::createUuid(), reply = QUuid::createUuid();
        registry.cancel(conversation); // no run: nothing happens
        QVERIFY(!registry.isGenerating(conversation));
        TaskHandle task;
        registry.start(conversation, reply, task);
        registry.cancel(conversation);
        QVERIFY(task.isCancelled());
        QVERIFY(registry.isGenerating(conversation));
        registry.finish(conversation, reply);
        QVERIFY(!registry.isGenerating(conversation));
    }

    void finishWithUnknownOrForeignIDsChangesNothing()
    {
        ChatGenerationRegistry registry;
        // The spy guards against needless signals: finishing something that was never started must
        // not announce a change to listeners.
        QSignalSpy tasks(&registry, &ChatGenerationRegistry::tasksChanged);
        const QUuid mine = QUuid::createUuid(), other = QUuid::createUuid(), reply = QUuid::createUuid();
        registry.finish(mine, reply); // no entry at all
        QCOMPARE(tasks.size(), 0);
        // Default handles are enough here, because the entry and not the task decides whether a
        // conversation is generating.
        registry.start(mine, reply, TaskHandle());
        registry.start(other, QUuid::createUuid(), TaskHandle());
        registry.finish(mine, QUuid::createUuid()); // a message id that is not the registered one
        registry.finish(other, reply);              // another conversation's reply id
        QVERIFY(registry.isGenerating(mine));
        QVERIFY(registry.isGenerating(other));
        // Both entries must survive. The second wrong call passes an id that is registered, but
        // under the other conversation, so a lookup by message id alone would remove a wrong
        // entry.
        QCOMPARE(registry.generatingConversations().size(), 2);
    }

    // The value only has to differ from one update to the next, so running past the largest number
    // is allowed.
    void tickerWrapsAndIgnoresEqualValues()
    {
        ChatStreamTicker ticker;
        QSignalSpy changes(&ticker, &ChatStreamTicker::tickChanged);
        ticker.bump();
        QCOMPARE(ticker.tick(), 1);
        ticker.setTick(1);
        // One signal comes from bump(); setting the value 1 again while it is already 1 adds none.
        QCOMPARE(changes.size(), 1);
        ticker.setTick(std::numeric_limits<qint64>::max());
        // From 9223372036854775807 the next step is -9223372036854775808. Overflow of a signed
        // integer is undefined in C++, so a plain increment would not guarantee this result.
        ticker.bump();
        QCOMPARE(ticker.tick(), std::numeric_limits<qint64>::min());
    }

    // Taken together, the rows ask for an assistant message that is not being generated, has
    // neither parts nor attachments, and whose text is empty or the thinking text.
    void stalePlaceholder_data()
    {
        QTest::addColumn<int>("role"); // MessageRole
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<bool>("hasParts");
        QTest::addColumn<bool>("hasAttachment");
        QTest::addColumn<bool>("generating");
        QTest::addColumn<bool>("stale");
        const int a = int(MessageRole::assistant);
        QTest::newRow("empty reply") << a << "" << false << false << false << false << true;
        QTest::newRow("empty reply being generated") << a << "" << false << false << false << true << false;
        QTest::newRow("thinking text") << a << "THINK" << false << false << false << false << true;
        QTest::newRow("thinking text being generated") << a << "THINK" << false << false << false << true << false;
        // The error flag matters only together with the thinking text: such a reply is kept, while
        // an empty one is stale with or without the flag, as the next row shows.
        QTest::newRow("thinking text as error") << a << "THINK" << true << false << false << false << false;
        QTest::newRow("empty error reply") << a << "" << true << false << false << false << true;
        QTest::newRow("empty with parts") << a << "" << false << true << false << false << false;
        QTest::newRow("empty with attachment") << a << "" << false << false << true << false << false;
        QTest::newRow("real text") << a << "Hello" << false << false << false << false << false;
        // The last two rows meet the other conditions and differ only in the role, so they prove
        // that user and system messages are left alone.
        QTest::newRow("empty user message") << int(MessageRole::user) << "" << false << false << false << false << false;
        QTest::newRow("system thinking") << int(MessageRole::system) << "THINK" << false << false << false << false << false;
    }
    void stalePlaceholder()
    {
        QFETCH(int, role);
        QFETCH(QString, content);
        QFETCH(bool, isError);
        QFETCH(bool, hasParts);
        QFETCH(bool, hasAttachment);
        QFETCH(bool, generating);
        QFETCH(bool, stale);
        // The role travels through the data table as an int and is cast back here.
        MessageRecord message(QUuid::createUuid(), MessageRole(role), content, QDateTime::currentDateTimeUtc(), isError,
                              nullptr);
        if (hasParts)
            message.setParts({MessagePart(ToolCallPart{QStringLiteral("c"), QStringLiteral("read"), QStringLiteral("{}")})});
        if (hasAttachment)
            message.setAttachments({ChatAttachment{QUuid::createUuid(), QStringLiteral("file"), QStringLiteral("a.txt"),
                                                   QStringLiteral("A.txt"), QStringLiteral("text/plain")}});
        // When the message is not being generated, the id of some other message is passed rather
        // than none. The function therefore has to compare ids; checking only that something is
        // running would fail most of the rows expected to be stale.
        const std::optional<QUuid> generatingID = generating ? std::optional<QUuid>(message.id()) : QUuid::createUuid();
        // The thinking text is an argument, so a fixed word serves and the test does not depend on
        // the language.
        QCOMPARE(staleAssistantPlaceholder(message, generatingID, QStringLiteral("THINK")), stale);
    }

    void unknownStoredRoleReadsAsAssistant()
    {
        // The record starts as a user message, which is never stale. The result can only be true
        // if the raw value written next replaced that role and was read as assistant.
        MessageRecord message(QUuid::createUuid(), MessageRole::user, QString(), QDateTime::currentDateTimeUtc(), false,
                              nullptr);
        message.setRoleRaw(QStringLiteral("tool"));
        QVERIFY(staleAssistantPlaceholder(message, std::nullopt, QStringLiteral("THINK")));
    }
};

HALVERN_TEST(ChatRegistryTest)
#include "ChatRegistryTest.moc"
