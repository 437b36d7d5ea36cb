/*
 * Checks the values a conversation derives from its raw stored fields, and the questions it
 * answers about its messages. The setters and getters are tried on a record that is in no context,
 * since they need no store. The tests for persistence and messages use a StoreFile, save through
 * one context and open the file again, so that the second half reads what was really stored.
 * Unknown or damaged raw values fall back to a default on reading and stay stored as they were.
 */
#include "TestRegistry.h"

#include "StoreFixture.h"
#include "platform/log/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

class ConversationRecordTest : public QObject {
    Q_OBJECT
private slots:
    void newConversationHasNoOptionalValues()
    {
        auto conversation = newConversation();
        QVERIFY(!conversation->providerID());
        QVERIFY(!conversation->permissionModeRaw());
        QVERIFY(!conversation->permissionRulesData());
        QVERIFY(!conversation->workspacePath());
        QVERIFY(!conversation->contextSummary());
        QVERIFY(!conversation->summaryCoversUntil());
        // The stored mode is absent, yet the typed getter still answers, with manual as its
        // default.
        QCOMPARE(conversation->permissionMode(), AgentPermissionMode::manual);
        QVERIFY(conversation->permissionRules().isEmpty());
        QVERIFY(conversation->messages().isEmpty()); // in no context
        QCOMPARE(conversation->state(), Record::State::Transient);
    }

    void reasoningReadsWithFallback_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<ReasoningLevel>("level");
        QTest::newRow("off") << "off" << ReasoningLevel::off;
        QTest::newRow("max") << "max" << ReasoningLevel::max;
        // Raw values are matched with their case: "High" is not "high", so it reads as the
        // fallback, medium. "off" and "max" above show that known texts do not fall back.
        QTest::newRow("High") << "High" << ReasoningLevel::medium;
        QTest::newRow("Medium") << "Medium" << ReasoningLevel::medium;
        QTest::newRow("empty") << "" << ReasoningLevel::medium;
    }
    void reasoningReadsWithFallback()
    {
        QFETCH(QString, raw);
        QFETCH(ReasoningLevel, level);
        auto conversation = newConversation();
        conversation->setReasoningRaw(raw);
        QCOMPARE(conversation->reasoning(), level);
        QCOMPARE(conversation->reasoningRaw(), raw); // never rewritten on read
    }

    void reasoningWritesEveryLevelAsText()
    {
        auto conversation = newConversation();
        // Runs over allCases, so a level added there is covered without a change here.
        for (ReasoningLevel level : allCases<ReasoningLevel>()) {
            conversation->setReasoning(level);
            QCOMPARE(conversation->reasoningRaw(), rawValue(level));
        }
    }

    void permissionModeStoresManualAsNothing_data()
    {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<AgentPermissionMode>("mode");
        QTest::newRow("absent") << QVariant() << AgentPermissionMode::manual;
        QTest::newRow("bypass") << QVariant("bypass") << AgentPermissionMode::bypass;
        QTest::newRow("fullTrust") << QVariant("fullTrust") << AgentPermissionMode::fullTrust;
        // Unknown because of its capital letter, so it reads as manual and not as plan.
        QTest::newRow("Plan") << QVariant("Plan") << AgentPermissionMode::manual;
        // The text "manual" is understood on reading, although the setter stores nothing for that
        // mode.
        QTest::newRow("manual text") << QVariant("manual") << AgentPermissionMode::manual;
    }
    void permissionModeStoresManualAsNothing()
    {
        QFETCH(QVariant, raw);
        QFETCH(AgentPermissionMode, mode);
        auto conversation = newConversation();
        // Writes the field past the typed setter, which is how an absent value or an unknown text
        // can get in.
        conversation->setStoredValue(ConversationRecord::PermissionModeRaw, raw);
        QCOMPARE(conversation->permissionMode(), mode);
        // Another mode is stored first, so that setting manual has a value to remove. Without this
        // step the last check would prove nothing for the "absent" row.
        conversation->setPermissionMode(AgentPermissionMode::acceptEdits);
        QCOMPARE(conversation->permissionModeRaw(), QStringLiteral("acceptEdits"));
        conversation->setPermissionMode(AgentPermissionMode::manual);
        QVERIFY(!conversation->permissionModeRaw());
    }

    void permissionRules()
    {
        auto conversation = newConversation();
        QSignalSpy rules(conversation.get(), &ConversationRecord::permissionRulesChanged);
        const QList<PermissionRule> list{{"shell", "ls*"}, {"edit", "src/*"}};
        conversation->setPermissionRules(list);
        QCOMPARE(conversation->permissionRules(), list);
        // One call of the setter gives one signal. The list was read back before this check, so
        // reading must not signal either.
        QCOMPARE(rules.count(), 1);
        conversation->setPermissionRules({});
        QVERIFY(!conversation->permissionRulesData()); // nothing stored, not "[]"
        QVERIFY(conversation->permissionRules().isEmpty());

        // One bad element: no rules at all, bytes untouched, nothing logged.
        const QByteArray bad = R"([{"tool":"shell","pattern":"ls*"},{"tool":"edit"}])";
        conversation->setPermissionRulesData(bad);
        // The capture starts after the write, so it covers the two reads that follow.
        LogCapture log;
        QVERIFY(conversation->permissionRules().isEmpty());
        QCOMPARE(conversation->permissionRulesData(), bad);
        QVERIFY(log.lines().isEmpty());
    }

    // The summary goes when the given time is at or before summaryCoversUntil, and both fields are
    // cleared together. With a limit of 10000 ms, 11000 keeps the summary while 10000 and 1
    // discard it.
    void discardSummaryIfCovering()
    {
        auto conversation = newConversation();
        conversation->discardSummaryIfCovering(at(5)); // no summary: nothing happens
        QVERIFY(!conversation->contextSummary());

        conversation->setContextSummary(QStringLiteral("earlier"));
        conversation->setSummaryCoversUntil(at(10'000));
        conversation->discardSummaryIfCovering(at(11'000)); // one second later
        QCOMPARE(conversation->contextSummary(), QStringLiteral("earlier"));
        conversation->discardSummaryIfCovering(at(10'000)); // the same instant
        QVERIFY(!conversation->contextSummary());
        QVERIFY(!conversation->summaryCoversUntil());

        // The call before cleared both fields, so they are set again for the case of a time well
        // inside the covered range.
        conversation->setContextSummary(QStringLiteral("earlier"));
        conversation->setSummaryCoversUntil(at(10'000));
        conversation->discardSummaryIfCovering(at(1));
        QVERIFY(!conversation->contextSummary());
    }

    void computedMembersSurviveReopen()
    {
        StoreFile file;
        const QList<PermissionRule> list{{"web_fetch", "example.com"}};
        QUuid id;
        {
            // The inner block ends this context before the file is opened again, so the values
            // below come from the file and not from a live record.
            auto context = file.open()->mainContext();
            auto *conversation = context->insert(newConversation());
            // The id is kept by value because the record pointer must not be used once its context
            // is gone.
            id = conversation->id();
            conversation->setReasoning(ReasoningLevel::off);
            conversation->setPermissionMode(AgentPermissionMode::plan);
            conversation->setPermissionRules(list);
            QVERIFY(context->save());
        }
        auto context = file.open()->mainContext();
        auto *conversation = context->find<ConversationRecord>(id);
        QCOMPARE(conversation->reasoning(), ReasoningLevel::off);
        QCOMPARE(conversation->permissionMode(), AgentPermissionMode::plan);
        QCOMPARE(conversation->permissionRules(), list);
    }

    // Stored, pending and deleted messages all count, read one row at a time; ties of the
    // latest time go to the first stored, as messages() lists them.
    void latestMessageAndHasMessagesReadOneRow()
    {
        StoreFile file;
        QUuid id;
        {
            auto context = file.open()->mainContext();
            auto *conversation = context->insert(newConversation());
            id = conversation->id();
            QVERIFY(!conversation->hasMessages());
            QCOMPARE(conversation->latestMessage(), nullptr);
            context->insert(newMessage(conversation, "early", 1000));
            QVERIFY(conversation->hasMessages()); // pending
            context->insert(newMessage(conversation, "late-first", 3000));
            context->insert(newMessage(conversation, "late-second", 3000));
            // Belongs to another conversation and is later than the rest. A query not limited to
            // this conversation would answer with it.
            context->insert(newMessage(context->insert(newConversation()), "elsewhere", 9000));
            // Nothing is saved yet: of 1000, 3000 and 3000 the latest time is shared by two
            // pending messages, and the one inserted first wins.
            QCOMPARE(conversation->latestMessage()->content(), QString("late-first"));
            QVERIFY(context->save());
        }
        auto context = file.open()->mainContext();
        auto *conversation = context->find<ConversationRecord>(id);
        QVERIFY(conversation->hasMessages());
        // The same tie, now decided from stored rows, must come out the same way as it did for
        // pending ones.
        QCOMPARE(conversation->latestMessage()->content(), QString("late-first"));
        const QList<MessageRecord *> all = conversation->messages();
        QString firstLate;
        // Takes the first message at 3000 in the order of messages(), so latestMessage() and the
        // list are shown to agree on the tie.
        for (MessageRecord *m : all)
            if (m->createdAt() == at(3000) && firstLate.isEmpty())
                firstLate = m->content();
        QCOMPARE(firstLate, QString("late-first"));

        // A newer pending message, then its removal; then every message removed.
        auto *newest = context->insert(newMessage(conversation, "newest", 5000));
        QCOMPARE(conversation->latestMessage(), newest);
        // The removed message was never saved. The answer must fall back from 5000 to the stored
        // 3000.
        context->remove(newest);
        QCOMPARE(conversation->latestMessage()->content(), QString("late-first"));
        for (MessageRecord *m : conversation->messages())
            context->remove(m);
        // The removals are not saved yet, but the messages already count as gone. The last check
        // repeats this on a freshly opened file after the save.
        QVERIFY(!conversation->hasMessages());
        QCOMPARE(conversation->latestMessage(), nullptr);
        QVERIFY(context->save());
        QVERIFY(!file.open()->mainContext()->find<ConversationRecord>(id)->hasMessages());
    }

    // The latest message, when the context holds it and nothing of its type is pending, is
    // found by its id alone: its row (a long reply) is not read again, which a change written
    // through another connection shows.
    void heldLatestMessageIsNotReadAgain()
    {
        StoreFile file;
        // The container stays in a variable because context below is only a reference and keeps
        // nothing alive.
        auto container = file.open();
        ModelContext &context = *container->mainContext();
        auto *conversation = context.insert(newConversation());
        context.insert(newMessage(conversation, "early", 1000));
        auto *latest = context.insert(newMessage(conversation, "latest", 3000));
        // After the save nothing is pending, which is the condition for finding the message by its
        // id alone.
        QVERIFY(context.save());
        QCOMPARE(file.query(QStringLiteral("UPDATE \"MessageRecord\" SET \"isError\" = 1 WHERE \"id\" = '%1'")
                                .arg(latest->idText())),
                 QString());
        QCOMPARE(conversation->latestMessage(), latest);
        // The row now says 1 for isError, while the object in memory still says false. Reading the
        // row again would have turned it to true.
        QVERIFY(!latest->isError());
        // A pending change of the type is seen as a fetch sees it.
        auto *newer = context.insert(newMessage(conversation, "newer", 5000));
        QCOMPARE(conversation->latestMessage(), newer);
    }
};

HALVERN_TEST(ConversationRecordTest)
#include "ConversationRecordTest.moc"
