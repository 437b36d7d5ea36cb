/*
 * Tests the code that shortens a long conversation by having a model summarise its older messages:
 * where the list is split, how tokens are estimated, when the threshold is reached, and what a
 * compaction sends, stores and logs. The calculations are called directly on a message list. The
 * compaction tests fill a Chat in an in-memory store, queue an answer in a ScriptedModel, await
 * CC::compact and then read the request and the conversation record; one test uses a loopback HTTP
 * server instead. Running compactions are listed in shared state, CC::compactingConversations(),
 * which has to be clear of a conversation once its compaction ends.
 */
#include "Await.h"
#include "FakeHttpServer.h"
#include "ProviderFake.h"
#include "ScriptedModel.h"
#include "TestRegistry.h"

#include "agent/compaction/ConversationCompactor.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/log/LogCapture.h"
#include "providers/ConversationHistory.h"

#include <QTest>

using namespace halvern;
using namespace halvern::test;
namespace CC = halvern::ConversationCompactor;

namespace {

// Counts from a fixed base, so timestamps compare exactly and the order of messages depends on the
// argument alone, not on how fast a test runs.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1700000000 + seconds, Qt::UTC);
}

// A conversation in an in-memory store; message i is created at second i + 1.
class Chat {
public:
    // Members are initialised in the order they are declared below: the container, the context
    // taken from it, then the conversation inserted through that context. Reordering the
    // declarations would read a pointer that is not set yet. The conversation is dated second 0,
    // before its first message.
    Chat()
        : container(ModelContainer::inMemory(storeSchema())), context(container->mainContext()),
          conversation(context->insert(std::make_unique<ConversationRecord>(
              QUuid::createUuid(), QStringLiteral("Chat"), std::nullopt, QStringLiteral("m"), QStringLiteral("medium"),
              QString(), at(0), at(0))))
    {
    }
    // Adds to the store and to the list together, so an index in the list always tells the
    // message's time. The context takes ownership of the record; callers get a plain pointer to
    // it.
    MessageRecord *add(MessageRole role, const QString &content, const QList<MessagePart> &parts = {}, bool isError = false)
    {
        // The size is read before the append: the first message gets second 1, the fourth second
        // 4. No two share a time, so a summary boundary falls cleanly between messages.
        auto *m = context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), role, content,
                                                                  at(messages.size() + 1), isError, conversation));
        // A message without parts keeps whatever the record starts with, so plain messages are
        // described by their content alone.
        if (!parts.isEmpty())
            m->setParts(parts);
        messages.append(m);
        return m;
    }
    // Alternating user and assistant messages, "m0", "m1", …
    void addTurns(int count, int contentLength = 2)
    {
        // Every call starts again with a user message named "m0", whatever the chat already holds.
        // Padding only lengthens: a length of 2 leaves "m0" as it is, a length of 5 gives "m0...".
        for (int i = 0; i < count; ++i)
            add(i % 2 ? MessageRole::assistant : MessageRole::user,
                QStringLiteral("m%1").arg(i).leftJustified(contentLength, QLatin1Char('.')));
    }
    bool save() { return context->save(); }

    std::shared_ptr<ModelContainer> container;
    std::shared_ptr<ModelContext> context;
    ConversationRecord *conversation;
    // Oldest first. Removing a record from the context does not take its pointer out of this list,
    // so a test that deletes one should not read it through here afterwards.
    QList<MessageRecord *> messages;
};

// Any character other than u counts as assistant, so patterns need no further checking.
QList<MessageRole> roles(const QString &pattern)
{
    QList<MessageRole> out;
    for (QChar c : pattern)
        out << (c == u'u' ? MessageRole::user : MessageRole::assistant);
    return out;
}

} // namespace

// QTest runs each private slot as a test. A slot named X_data runs before X and fills a table, and
// X then runs once per row. A failed check returns from the slot at once, so later lines may rely
// on earlier ones.
class CompactionTest : public QObject {
    Q_OBJECT
private slots:
    void splitIndex_data()
    {
        QTest::addColumn<QString>("pattern"); // u = user, a = assistant, oldest first
        QTest::addColumn<int>("expected");    // -1: none
        QTest::newRow("seven are never split") << "uauauau" << -1;
        // With n messages, the split is the newest user message from index 1 to n - 6. Here n is
        // 8, the limit is 2, and index 2 is a user message: two messages are summarised and six
        // kept.
        QTest::newRow("eight: index 2") << "uauauaua" << 2;
        // The limit is 4 and the user messages are at 0, 3, 6 and 8, so 3 is the newest one that
        // qualifies.
        QTest::newRow("ten, 4 assistant, 3 user") << "uaauaauaua" << 3;
        QTest::newRow("no user from 1 to n-6") << "uaaaaauuuu" << -1;
        // A split at 0 would leave no older messages to summarise.
        QTest::newRow("index 0 is never chosen") << "uaaaaaaa" << -1;
        // The limit is 4, but that message is the assistant's, so the search goes back to 3.
        QTest::newRow("newest possible index") << "aaauaaaaaa" << 3;
    }
    void splitIndex()
    {
        QFETCH(QString, pattern);
        QFETCH(int, expected);
        Chat chat;
        for (MessageRole role : roles(pattern))
            chat.add(role, QStringLiteral("x"));
        // No split is an empty optional, turned into -1 here because the table column is a plain
        // int and -1 can never be an index.
        const std::optional<qsizetype> split = CC::splitIndex(chat.messages);
        QCOMPARE(split ? int(*split) : -1, expected);
    }

    void estimateCountsPartsCappedAndLargerSide()
    {
        Chat chat;
        // A tool result of 100,000 characters counts 30,000: 15,000 tokens.
        chat.add(MessageRole::assistant, QString(),
                 {MessagePart(ToolResultPart{QStringLiteral("c"), QString(100000, u'r'), ToolResultPart::Outcome::success})});
        QCOMPARE(CC::estimatedTokens(chat.messages), 15000);
        // The larger of content and parts; text, reasoning and call input all count.
        chat.add(MessageRole::assistant, QString(10, u'x'),
                 {MessagePart(QStringLiteral("abcd")), MessagePart(ReasoningPart{QStringLiteral("rrrr"), {}, {}}),
                  MessagePart(ToolCallPart{QStringLiteral("c"), QStringLiteral("read"), QStringLiteral("{\"a\":1}")})});
        QCOMPARE(CC::estimatedTokens({chat.messages[1]}), 7); // max(10, 4 + 4 + 7) / 2
        chat.add(MessageRole::user, QString(21, u'y'));
        QCOMPARE(CC::estimatedTokens({chat.messages[2]}), 10); // integer division per message
        // Halving happens per message, before adding: 15,017. Halving the summed characters,
        // 30,036, would give 15,018.
        QCOMPARE(CC::estimatedTokens(chat.messages), 15000 + 7 + 10);
    }

    void messagesAfterSummaryLeavesOutCoveredAndErrors()
    {
        Chat chat;
        chat.addTurns(4);
        MessageRecord *error = chat.add(MessageRole::assistant, QStringLiteral("failed"), {}, true);
        chat.add(MessageRole::user, QStringLiteral("later"));
        // Six records less the error. With no summary set, nothing counts as covered.
        QCOMPARE(CC::messagesAfterSummary(*chat.conversation, chat.messages).size(), 5);
        chat.conversation->setContextSummary(QStringLiteral("S"));
        chat.conversation->setSummaryCoversUntil(chat.messages[1]->createdAt()); // covers m0 and m1
        // The boundary is inclusive: m1 was created exactly at it and is left out, so m2, m3 and
        // "later" remain.
        const QList<MessageRecord *> open = CC::messagesAfterSummary(*chat.conversation, chat.messages);
        QCOMPARE(open.size(), 3);
        QCOMPARE(open.first(), chat.messages[2]);
        QVERIFY(!open.contains(error));
    }

    void shouldCompactThreshold_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qlonglong>("reported"); // -1: none
        QTest::addColumn<int>("contentLength");
        QTest::addColumn<bool>("expected");
        QTest::newRow("79,999 reported") << 10 << 79999LL << 2 << false;
        // Ten messages of two characters are estimated at 10 tokens in all, so only the reported
        // count can reach the threshold here.
        QTest::newRow("80,000 reported, small estimate") << 10 << 80000LL << 2 << true;
        // Too few messages to split, so even a huge reported count must not start a compaction.
        QTest::newRow("seven messages never") << 7 << 1000000LL << 2 << false;
        QTest::newRow("estimate at 80,000") << 10 << -1LL << 16000 << true; // 10 * 8,000
        // 15,999 / 2 is 7,999 per message, 79,990 in all.
        QTest::newRow("estimate just below") << 10 << -1LL << 15999 << false;
    }
    void shouldCompactThreshold()
    {
        QFETCH(int, count);
        QFETCH(qlonglong, reported);
        QFETCH(int, contentLength);
        QFETCH(bool, expected);
        Chat chat;
        chat.addTurns(count, contentLength);
        // A row with -1 leaves the reply without a token count, so the estimate has to decide.
        if (reported >= 0)
            chat.messages.last()->setContextTokens(reported);
        QCOMPARE(CC::shouldCompact(*chat.conversation, chat.messages, *chat.messages.last()), expected);
    }

    void errorMessagesAreNeitherCountedNorSummarised()
    {
        Chat chat;
        // Eight alternating messages can be split, at index 2, so the refusal below comes from the
        // size and not from the number of messages.
        chat.addTurns(8);
        // Huge error messages alone do not reach the threshold.
        chat.add(MessageRole::assistant, QString(200000, u'e'), {}, true);
        // If counted, the error would add 200,000 / 2 = 100,000 tokens; the eight others come to
        // 8. The reply passed in is the last ordinary one, not the error.
        QVERIFY(!CC::shouldCompact(*chat.conversation, chat.messages, *chat.messages[7]));
        // Nor does an error in the older part go to the model.
        Chat other;
        other.add(MessageRole::user, QStringLiteral("first"));
        other.add(MessageRole::assistant, QStringLiteral("broken"), {}, true);
        // The list is now "first", "broken", m0 to m7. The split falls on m2 whether the error is
        // counted (index 4 of 10) or not (index 3 of 9), so the error does lie in the older part.
        other.addTurns(8);
        auto provider = scriptedProvider();
        auto model = std::make_shared<ScriptedModel>();
        model->answers << ScriptedModel::answer({MessagePart(QStringLiteral("Summary."))});
        await(CC::compact(other.conversation, other.messages, *provider, QStringLiteral("k"), QStringLiteral("m"),
                          scriptedStepFunction(model)));
        QCOMPARE(model->requests.size(), 1);
        QVERIFY(!model->requests[0].messages.join(u'|').contains(QStringLiteral("broken")));
        // The error is only kept out of the request; its record stays in the chat.
        QVERIFY(!other.messages[1]->isDeleted());
    }

    // Ten messages, index 3 the newest user message far enough back: 0 to 2 are summarised.
    void compactStoresSummaryThatHistoryThenUses()
    {
        Chat chat;
        for (MessageRole role : roles(QStringLiteral("uaauaauaua")))
            chat.add(role, QStringLiteral("msg%1").arg(chat.messages.size()));
        // Saved first, so that the later check for unsaved changes speaks only of what the
        // compaction did.
        QVERIFY(chat.save());
        auto provider = scriptedProvider();
        auto model = std::make_shared<ScriptedModel>();
        // The stored summary shows the treatment of each part: reasoning is dropped, each text is
        // trimmed, and the texts are joined by a blank line.
        model->answers << ScriptedModel::answer({MessagePart(ReasoningPart{QStringLiteral("hm"), {}, {}}),
                                                 MessagePart(QStringLiteral("  Goals: A.  ")),
                                                 MessagePart(QStringLiteral("Done: B.\n"))});
        LogCapture log;
        await(CC::compact(chat.conversation, chat.messages, *provider, QStringLiteral("key"), QStringLiteral("model-x"),
                          scriptedStepFunction(model)));

        QCOMPARE(model->requests.size(), 1);
        const ScriptedModel::Request &request = model->requests[0];
        // Each entry is the role, a colon and the text. The instruction comes last and as a user
        // message, after the messages it refers to.
        QCOMPARE(request.messages,
                 (QStringList{"user:msg0", "assistant:msg1", "assistant:msg2",
                              "user:Summarize the conversation above, merging in the earlier summary if there is one."}));
        QCOMPARE(request.systemPrompt, QString::fromUtf8(CC::systemPrompt));
        QCOMPARE(request.reasoning, ReasoningLevel::low);
        QVERIFY(request.tools.isEmpty());
        QCOMPARE(request.modelID, QStringLiteral("model-x"));

        QCOMPARE(chat.conversation->contextSummary(), std::optional<QString>(QStringLiteral("Goals: A.\n\nDone: B.")));
        // The boundary is the creation time of the last summarised message, index 2, and not the
        // time of the compaction; otherwise the kept messages would count as covered too.
        QCOMPARE(chat.conversation->summaryCoversUntil(), std::optional<QDateTime>(chat.messages[2]->createdAt()));
        QVERIFY(!chat.context->hasChanges()); // saved
        QVERIFY(log.contains(QStringLiteral("HalvernAI.models"),
                             QStringLiteral("Conversation compacted: 3 message(s) summarized")));
        QVERIFY(CC::compactingConversations().isEmpty());
        for (MessageRecord *m : chat.messages)
            QVERIFY(!m->isDeleted());

        // The provider history now sends the summary in place of the three covered messages.
        const AIService::SummarizedHistory history = AIService::applyingSummary(chat.messages, QStringLiteral("Base"));
        QCOMPARE(history.messages, chat.messages.mid(3));
        QVERIFY(history.systemPrompt.startsWith(QStringLiteral("Base\n\n<earlier_conversation_summary>\nGoals: A.\n\nDone: B.\n")));

        // A later compaction starts after the boundary and its request carries the earlier summary.
        chat.addTurns(6);
        // Assigned rather than appended, so the list holds just this answer whatever the first
        // compaction left in it.
        model->answers = {ScriptedModel::answer({MessagePart(QStringLiteral("Merged."))})};
        await(CC::compact(chat.conversation, chat.messages, *provider, QStringLiteral("key"), QStringLiteral("model-x"),
                          scriptedStepFunction(model)));
        QCOMPARE(model->requests.size(), 2);
        // Ten messages less three covered plus six new leave 13 open, beginning with msg3. The
        // first three reach the model only through the earlier summary in the system prompt.
        QCOMPARE(model->requests[1].messages.first(), QStringLiteral("user:msg3"));
        QVERIFY(model->requests[1].systemPrompt.startsWith(QString::fromUtf8(CC::systemPrompt)
                                                           + QStringLiteral("\n\n<earlier_conversation_summary>\nGoals: A.")));
        // The new summary replaces the old one instead of being added to it, which is why the
        // request has to carry the old text.
        QCOMPARE(chat.conversation->contextSummary(), std::optional<QString>(QStringLiteral("Merged.")));
    }

    void emptyOrFailedAnswerStoresNothing_data()
    {
        QTest::addColumn<QList<MessagePart>>("parts");
        QTest::addColumn<bool>("fails");
        QTest::newRow("reasoning only") << QList<MessagePart>{MessagePart(ReasoningPart{QStringLiteral("think"), {}, {}})} << false;
        QTest::newRow("tool call only")
            << QList<MessagePart>{MessagePart(ToolCallPart{QStringLiteral("c"), QStringLiteral("read"), QStringLiteral("{}")})} << false;
        // Trimmed, this text is empty. Storing it would put a blank summary in place of the
        // covered messages.
        QTest::newRow("blank text") << QList<MessagePart>{MessagePart(QStringLiteral(" \n "))} << false;
        QTest::newRow("provider fails") << QList<MessagePart>{} << true;
    }
    void emptyOrFailedAnswerStoresNothing()
    {
        QFETCH(QList<MessagePart>, parts);
        QFETCH(bool, fails);
        Chat chat;
        chat.addTurns(10);
        QVERIFY(chat.save());
        auto provider = scriptedProvider();
        auto model = std::make_shared<ScriptedModel>();
        model->answers << ScriptedModel::answer(parts);
        if (fails)
            model->failure = QStringLiteral("boom");
        LogCapture log;
        await(CC::compact(chat.conversation, chat.messages, *provider, QStringLiteral("k"), QStringLiteral("m"),
                          scriptedStepFunction(model)));
        // Proves that a compaction really ran; without a request, the checks that nothing was
        // stored would hold trivially.
        QCOMPARE(model->requests.size(), 1);
        QVERIFY(!chat.conversation->contextSummary());
        QVERIFY(!chat.conversation->summaryCoversUntil());
        QVERIFY(!chat.context->hasChanges());
        QVERIFY(log.messages(QStringLiteral("HalvernAI.models")).filter(QStringLiteral("compacted")).isEmpty());
        // Just the provider's failure is logged as a failed compaction. An answer without usable
        // text leaves no such line, though it stores nothing either.
        const QStringList failures = log.messages(QStringLiteral("HalvernAI.network")).filter(QStringLiteral("compaction failed"));
        QCOMPARE(failures.size(), fails ? 1 : 0);
        if (fails)
            QVERIFY(failures.first().startsWith(QStringLiteral("Conversation compaction failed: ")));
        QVERIFY(CC::compactingConversations().isEmpty());
    }

    void twoFinishesStartOneCompaction()
    {
        Chat chat;
        chat.addTurns(10);
        chat.messages.last()->setContextTokens(90000);
        QVERIFY(chat.save());
        auto provider = scriptedProvider();
        auto model = std::make_shared<ScriptedModel>();
        // The delay keeps the first compaction open while the second is asked for and started.
        model->delayMs = 50;
        model->answers << ScriptedModel::answer({MessagePart(QStringLiteral("Once."))});
        QVERIFY(CC::shouldCompact(*chat.conversation, chat.messages, *chat.messages.last()));
        // Not awaited yet. The id is looked up right after this call, so compact has to register
        // the conversation during the call itself and not at some later turn of the event loop.
        auto first = CC::compact(chat.conversation, chat.messages, *provider, QStringLiteral("k"), QStringLiteral("m"),
                                 scriptedStepFunction(model));
        // The second finished reply: asked while the first runs, and started anyway.
        QVERIFY(CC::compactingConversations().contains(chat.conversation->id()));
        // The same call gave true above; the running compaction is all that has changed since.
        QVERIFY(!CC::shouldCompact(*chat.conversation, chat.messages, *chat.messages.last()));
        await(CC::compact(chat.conversation, chat.messages, *provider, QStringLiteral("k"), QStringLiteral("m"),
                          scriptedStepFunction(model)));
        QCOMPARE(model->requests.size(), 1);
        // Lets the first compaction store its answer before the final checks, and before the chat
        // it works on goes out of scope.
        await(first);
        QCOMPARE(model->requests.size(), 1);
        QCOMPARE(chat.conversation->contextSummary(), std::optional<QString>(QStringLiteral("Once.")));
        QVERIFY(CC::compactingConversations().isEmpty());
    }

    void deletionDuringCompactionStoresNothing_data()
    {
        QTest::addColumn<bool>("deleteConversation"); // else the newest summarised message
        QTest::newRow("conversation") << true;
        QTest::newRow("newest summarised message") << false;
    }
    void deletionDuringCompactionStoresNothing()
    {
        QFETCH(bool, deleteConversation);
        Chat chat;
        chat.addTurns(10);
        QVERIFY(chat.save());
        ConversationRecord *conversation = chat.conversation;
        // Becomes null if the record is destroyed, so it can be tested before the plain pointer is
        // used again.
        QPointer<ConversationRecord> alive(conversation);
        auto provider = scriptedProvider();
        auto model = std::make_shared<ScriptedModel>();
        model->delayMs = 30;
        model->answers << ScriptedModel::answer({MessagePart(QStringLiteral("Late."))});
        LogCapture log;
        auto running = CC::compact(conversation, chat.messages, *provider, QStringLiteral("k"), QStringLiteral("m"),
                                   scriptedStepFunction(model));
        // Read before the removal, since the record may not exist afterwards.
        const QUuid id = conversation->id();
        // Ten alternating messages split at index 4, so m0 to m3 are with the model and m3's time
        // would become the boundary. Either deletion takes away something the result needs, before
        // the answer arrives.
        if (deleteConversation)
            chat.context->remove(conversation);
        else
            chat.context->remove(chat.messages[3]); // the newest of m0..m3
        QVERIFY(chat.save());
        await(running);
        // The model was asked, so an answer did come back and was dropped rather than never
        // requested.
        QCOMPARE(model->requests.size(), 1);
        QVERIFY(log.messages(QStringLiteral("HalvernAI.models")).filter(QStringLiteral("compacted")).isEmpty());
        if (!deleteConversation) {
            QVERIFY(alive);
            QVERIFY(!conversation->contextSummary());
        }
        QVERIFY(!CC::compactingConversations().contains(id));
    }

    // Once through the provider client against a loopback provider: the request it sends and
    // the summary it stores.
    void compactOverTheWire()
    {
        fakes::FakeHttpServer server;
        fakes::ProviderFake fake;
        fakes::ChatScript script;
        // Two pieces of one text are joined with nothing between them, unlike separate text parts,
        // which get a blank line.
        script.text = {"Earlier: the user ", "wants X."};
        fake.setChatScript(script);
        fake.serve(server);
        Chat chat;
        chat.conversation->setContextSummary(QStringLiteral("Older facts."));
        chat.conversation->setSummaryCoversUntil(at(0)); // covers nothing stored
        chat.addTurns(10);
        QVERIFY(chat.save());
        auto provider = std::make_unique<ProviderRecord>(QUuid::createUuid(), QStringLiteral("Wire"), ProviderKind::openAI,
                                                         ProviderCategory::chat, server.baseUrl() + QStringLiteral("/v1"),
                                                         QList<ModelOption>(), true, QString(), at(0));
        // No step function is passed, so the default one is used and the request goes to the
        // provider's base URL.
        await(CC::compact(chat.conversation, chat.messages, *provider, QStringLiteral("sk-test"), QStringLiteral("gpt-test")));
        QCOMPARE(chat.conversation->contextSummary(), std::optional<QString>(QStringLiteral("Earlier: the user wants X.")));
        QCOMPARE(chat.conversation->summaryCoversUntil(), std::optional<QDateTime>(chat.messages[3]->createdAt()));
        const std::optional<fakes::FakeRequest> request = server.lastRequest();
        QVERIFY(request);
        const nlohmann::json body = request->json();
        QVERIFY(!body.contains("tools"));
        // Searched as JSON text, so the checks do not depend on how a message's content is nested.
        const std::string sent = body["messages"].dump();
        QVERIFY(sent.find("Older facts.") != std::string::npos); // the earlier summary, to be merged
        QVERIFY(sent.find("Summarize the conversation above") != std::string::npos);
        QVERIFY(sent.find("m4") == std::string::npos); // the kept part stays out
    }
};

// A Q_OBJECT class declared in a .cpp file needs its generated .moc included after it; without
// that the meta-object would be undefined when linking.
HALVERN_TEST(CompactionTest)
#include "CompactionTest.moc"
