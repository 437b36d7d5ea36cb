/*
 * Runs whole replies through a chat view with scripted turns in place of a provider, then checks
 * what is stored, shown and charged. A test scripts the turns, makes the view, sends a text and
 * waits until the registry reports a run; from there it may stop, delete, replace or outlive that
 * run. The end is awaited by polling, since the turns are coroutines that need the event loop.
 * Further tests cover the settings handed to a run, the summary made for long conversations, the
 * removal of leftover replies and the agent runner behind the same interface.
 */
#include "Await.h"
#include "ChatTestSupport.h"
#include "TestRegistry.h"

#include "agent/codetools/FileChangeStore.h"
#include "chat/controller/AgentRunFactory.h"
#include "chat/controller/ChatMessageOps.h"
#include "agent/compaction/ConversationCompactor.h"
#include "platform/i18n/Localization.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

using End = ScriptedTurn::End;

// The screen's conversation with `count` alternating earlier messages.
void addTurns(ChatFixture &f, int count)
{
    // Even numbers are user messages and odd ones assistant replies. With 10 the list runs from m0
    // by the user to m9 by the assistant, so the next text sent keeps the alternation.
    for (int i = 0; i < count; ++i)
        f.addMessage(i % 2 ? MessageRole::assistant : MessageRole::user, QStringLiteral("m%1").arg(i));
    // Saved once at the end, so the store has no open changes from the setup when a test later
    // checks hasChanges().
    f.context->save();
}

// Reads the conversation again before taking the last entry, so messages added or deleted since
// are accounted for. The test that counts refreshes reads the cache directly, because a refresh
// made here would disturb its subject.
MessageRecord *lastMessage(ChatView &view)
{
    view.refreshSortedMessages();
    return view.sortedMessageCache().isEmpty() ? nullptr : view.sortedMessageCache().last();
}

// Returns true as soon as the view reports a run, which may come after send() has returned.
// Callers check the result before they dereference generatingMessageID(), which is empty without a
// run.
bool sendText(ChatView &view, const QString &text)
{
    view.setDraft(text);
    view.send();
    return QTest::qWaitFor([&] { return view.isGenerating(); }, 5000);
}

// A compaction model that answers after `delayMs` and reports one service request id.
struct CompactionModel {
    // Read by the tests while the step function also holds the struct, hence the shared pointer.
    int calls = 0;
    int delayMs = 50;
};

// Builds the step around the shared model. The captured pointer is read only before the wait: a
// coroutine lambda's captures live in the function object and not in the coroutine's frame, so
// using them after the wait would require that object to be still alive.
ModelStepFunction compactionStep(std::shared_ptr<CompactionModel> model)
{
    return [model](const ProviderRecord &, QString, QString, QList<MessageRecord *>, QString, ReasoningLevel,
                   QList<AgentToolDefinition>, AIService::PartsHandler, CancelToken,
                   RequestContext context) -> QCoro::Task<AIService::StreamedStep> {
        ++model->calls;
        // The collector is optional, so it is tested first. The id put in here is the one expected
        // later among the reply's charge ids.
        if (context.requestIDs)
            context.requestIDs->add(QStringLiteral("req-compact"));
        co_await QCoro::sleepFor(std::chrono::milliseconds(model->delayMs));
        co_return AIService::StreamedStep({MessagePart(QStringLiteral("The summary."))}, std::nullopt, std::nullopt);
    };
}

} // namespace

class ChatRunTest : public QObject {
    Q_OBJECT
private slots:
    // A reply that has already shown text keeps it and is no error. Only a reply without output
    // takes over the stop or error text and the error flag; a failure after text is reported in an
    // extra message instead.
    void outcome_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parts");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("expectedContent"); // "STOPPED" / "ERROR" stand for the texts
        QTest::addColumn<bool>("expectedError");
        QTest::addColumn<int>("errorReplies");
        QTest::newRow("completed") << "Hi" << false << int(End::complete) << false << "Hi" << false << 0;
        QTest::newRow("stopped before output") << "" << false << int(End::waitForStop) << true << "STOPPED" << true << 0;
        // Same result as the row above with a turn that returns normally once stopped, so the
        // outcome must not depend on how the runner reacts to the stop.
        QTest::newRow("stopped, runner returns") << "" << false << int(End::returnWhenStopped) << true << "STOPPED" << true << 0;
        QTest::newRow("stopped after text") << "partial" << false << int(End::waitForStop) << true << "partial" << false << 0;
        QTest::newRow("stopped after parts") << "partial" << true << int(End::waitForStop) << true << "partial" << false << 0;
        QTest::newRow("failed before output") << "" << false << int(End::fail) << false << "ERROR" << true << 0;
        // The only row with an extra message: "partial" stays as the reply and the provider's
        // error follows it separately.
        QTest::newRow("failed after text") << "partial" << false << int(End::fail) << false << "partial" << false << 1;
    }
    void outcome()
    {
        QFETCH(QString, text);
        QFETCH(bool, parts);
        QFETCH(int, end);
        QFETCH(bool, stop);
        QFETCH(QString, expectedContent);
        QFETCH(bool, expectedError);
        QFETCH(int, errorReplies);
        ChatFixture f;
        ScriptedTurn turn;
        turn.text = text;
        turn.writeParts = parts;
        turn.end = End(end);
        turn.error = QStringLiteral("The provider refused.");
        // The script has to be in place before the text is sent, since the turn is taken when the
        // run starts.
        f.turns->turns = {turn};
        auto view = f.makeView();
        QVERIFY(sendText(*view, QStringLiteral("Hello")));
        // The id is noted while the run is alive, because the view has none to give after the end.
        const QUuid replyID = *view->generatingMessageID();
        if (stop) {
            // Stopping before the turn has begun would test a different path, so the start is
            // awaited first.
            QTRY_COMPARE(f.turns->started, 1);
            QTest::qWait(10); // the turn writes its text, then waits for the stop
            view->stop();
        }
        QTRY_VERIFY(!view->isGenerating());
        // The cost lookup is polled on its own, as it may follow the moment at which the view
        // stops generating. Exactly one is expected, also for stopped and failed runs.
        QTRY_COMPARE(f.costs->calls.size(), 1);

        auto *reply = f.context->find<MessageRecord>(replyID);
        QVERIFY(reply);
        // The placeholders are replaced here and not in the table, so the stop text is looked up
        // in the language in use when the test runs.
        if (expectedContent == u"STOPPED")
            expectedContent = localized(QStringLiteral("chat.stopped"));
        else if (expectedContent == u"ERROR")
            expectedContent = QStringLiteral("The provider refused.");
        QCOMPARE(reply->content(), expectedContent);
        QCOMPARE(reply->isError(), expectedError);
        QList<MessageRecord *> extra;
        // Collects error messages other than the reply itself, which keeps a reply that became an
        // error from being counted twice.
        for (MessageRecord *m : lastMessage(*view)->conversation()->messages())
            if (m->isError() && m != reply)
                extra.append(m);
        QCOMPARE(extra.size(), errorReplies);
        if (errorReplies)
            QCOMPARE(extra.first()->content(), QStringLiteral("The provider refused."));
        // Nothing may be left unsaved once the run is over, whichever way it ended.
        QVERIFY(!f.context->hasChanges());
        QCOMPARE(f.costs->calls.first().first().data(), reply);
    }

    // The end of a run reads the conversation's messages again only when it changed them: the
    // list (and all that follows it, the cost badge among them) is left as it is otherwise.
    void runEndRereadsTheMessagesOnlyWhenTheyChanged_data()
    {
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("expectedRefreshes");
        QTest::addColumn<int>("expectedMessages"); // after the 20 earlier ones
        // The two messages are the text sent and its reply. Both were in the list before the run
        // ended, so the end itself has nothing to read again.
        QTest::newRow("completed") << int(End::complete) << false << 0 << 2;
        QTest::newRow("stopped after text") << int(End::waitForStop) << true << 0 << 2;
        // The failure adds a third message that the list does not know yet, which makes one
        // refresh necessary.
        QTest::newRow("failed after text: its error message comes in") << int(End::fail) << false << 1 << 3;
    }
    void runEndRereadsTheMessagesOnlyWhenTheyChanged()
    {
        QFETCH(int, end);
        QFETCH(bool, stop);
        QFETCH(int, expectedRefreshes);
        QFETCH(int, expectedMessages);
        ChatFixture f;
        addTurns(f, 20);
        ScriptedTurn turn;
        turn.text = QStringLiteral("partial");
        turn.end = End(end);
        f.turns->turns = {turn};
        auto view = f.makeView();
        QVERIFY(sendText(*view, QStringLiteral("Hello")));
        const QUuid replyID = *view->generatingMessageID();
        // The spy is attached after sending, so the refreshes caused by the new text and its reply
        // are not counted.
        QSignalSpy refreshes(view.get(), &ChatView::sortedMessagesChanged);
        if (stop) {
            QTRY_COMPARE(f.turns->started, 1);
            // Waits for the text to arrive, so that the stop falls into the case "after text" and
            // not into the one that writes the stop message.
            QTRY_COMPARE(f.context->find<MessageRecord>(replyID)->content(), QStringLiteral("partial"));
            view->stop();
        }
        QTRY_VERIFY(!view->isGenerating());
        QTRY_COMPARE(f.costs->calls.size(), 1);
        QCOMPARE(refreshes.count(), expectedRefreshes);
        // What the list holds is still the conversation's messages in order.
        const QList<MessageRecord *> shown = view->sortedMessageCache();
        QCOMPARE(shown.size(), 20 + expectedMessages);
        QCOMPARE(shown, ChatMessageOps::sortedMessages(*shown.first()->conversation()));
        // Indices 0 to 19 are the earlier messages, 20 is the text sent and 21 the reply. An error
        // message, if there is one, therefore comes after the reply.
        QCOMPARE(shown.at(20 + 1)->id(), replyID);
    }

    // The application's quit stops every running reply as the stop button does and returns only
    // once each has been written and saved.
    void stoppingAllBeforeQuitFinishesEveryRun()
    {
        ChatFixture f;
        f.turns->turns = {ScriptedTurn{QStringLiteral("shown so far"), false, std::nullopt, End::waitForStop}};
        auto view = f.makeView();
        QVERIFY(sendText(*view, QStringLiteral("Hello")));
        const QUuid replyID = *view->generatingMessageID();
        QTRY_COMPARE(f.turns->started, 1);
        auto *reply = f.context->find<MessageRecord>(replyID);
        QTRY_COMPARE(reply->content(), QStringLiteral("shown so far"));

        // Blocks for at most ten seconds. The checks that follow are plain and not polled, because
        // everything must be finished and saved when the call returns; a process about to quit
        // gets no further turn of the event loop.
        f.registry.stopAllAndWait(std::chrono::seconds(10));
        QVERIFY(!f.registry.hasRunningTask());
        QVERIFY(!view->isGenerating());
        QCOMPARE(reply->content(), QStringLiteral("shown so far"));
        QVERIFY(!reply->isError());
        QVERIFY(!f.context->hasChanges());
    }

    void tickerCountsUpdatesAndTheEnd()
    {
        ChatFixture f;
        f.turns->turns = {ScriptedTurn{QStringLiteral("Hi")}};
        auto view = f.makeView();
        QVERIFY(sendText(*view, QStringLiteral("Hello")));
        QTRY_VERIFY(!view->isGenerating());
        QCOMPARE(view->ticker()->tick(), 2); // one streamed update, one at completion
    }

    // Deleting a reply is stronger than stopping it: the run ends, but the stop text that an empty
    // reply would otherwise receive is not written.
    void deletingTheReplyStopsTheRunWhichWritesNothing()
    {
        ChatFixture f;
        f.turns->turns = {ScriptedTurn{QString(), false, std::nullopt, End::waitForStop}};
        auto view = f.makeView();
        QVERIFY(sendText(*view, QStringLiteral("Hello")));
        QTRY_COMPARE(f.turns->started, 1);
        MessageRecord *user = view->sortedMessageCache().first();
        // Deleting another message leaves the run alone.
        const TaskHandle task = *f.registry.task(f.conversation->id());
        view->deleteFromRow(user);
        QVERIFY(!task.isCancelled());
        // With the user's message gone, the reply is the only one left and so the last.
        MessageRecord *reply = lastMessage(*view);
        view->deleteFromRow(reply);
        QVERIFY(task.isCancelled());
        QTRY_VERIFY(!view->isGenerating());
        // The record can still be asked after its deletion, and its empty content shows that the
        // ending run did not touch it.
        QVERIFY(reply->isDeleted());
        QVERIFY(reply->content().isEmpty());
        QVERIFY(f.conversation->messages().isEmpty());
        QVERIFY(!f.context->hasChanges());
    }

    void runOutlivesTheScreenAndStaysStoppable()
    {
        ChatFixture f;
        f.turns->turns = {ScriptedTurn{QStringLiteral("part"), false, std::nullopt, End::waitForStop}};
        auto view = f.makeView();
        QVERIFY(sendText(*view, QStringLiteral("Hello")));
        const QUuid replyID = *view->generatingMessageID();
        // Destroying the view must not cancel the run, which is entered in the registry and writes
        // to the store.
        view.reset(); // the user looks at another conversation
        // Gives the event loop some time, so that a run ending through the view's destruction
        // would have done so before the check.
        QTest::qWait(20);
        QVERIFY(f.registry.isGenerating(f.conversation->id()));
        // A new screen of the same conversation sees the run and can stop it.
        auto again = f.makeView();
        QVERIFY(again->isGenerating());
        QCOMPARE(again->generatingMessageID(), replyID);
        again->stop();
        QTRY_VERIFY(!f.registry.isGenerating(f.conversation->id()));
        QCOMPARE(f.context->find<MessageRecord>(replyID)->content(), QStringLiteral("part"));
    }

    // Covers the whole path of what the registry test checks alone: the old run is cancelled,
    // writes its stop text and finishes without taking out the newer run's entry.
    void aNewerStartSupersedesTheRunningOne()
    {
        ChatFixture f;
        f.turns->turns = {ScriptedTurn{QString(), false, std::nullopt, End::waitForStop}, ScriptedTurn{QStringLiteral("new")}};
        auto view = f.makeView();
        QVERIFY(sendText(*view, QStringLiteral("Hello")));
        const QUuid first = *view->generatingMessageID();
        QTRY_COMPARE(f.turns->started, 1);
        // The history holds only the user's message, so the first run's empty reply is not passed
        // on to the second.
        const QList<MessageRecord *> history{view->sortedMessageCache().first()};
        QVERIFY(view->startGeneration(f.provider, history));
        const QUuid second = *view->generatingMessageID();
        QVERIFY(first != second);
        // The old reply is found by its id and polled, because its run ends in its own time after
        // the new one has started.
        QTRY_COMPARE(f.context->find<MessageRecord>(first)->content(), localized(QStringLiteral("chat.stopped")));
        QTRY_VERIFY(!view->isGenerating());
        QCOMPARE(f.context->find<MessageRecord>(second)->content(), QStringLiteral("new"));
    }

    void configurationFollowsTheChatMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("chat") << "chat";
        QTest::newRow("code") << "code";
    }
    void configurationFollowsTheChatMode()
    {
        // Permission mode and workspace are stored in the conversation for both rows. In chat mode
        // they must be ignored: the run gets manual permissions and no workspace although bypass
        // and a path are set.
        QFETCH(QString, mode);
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), mode);
        f.conversation->setPermissionMode(AgentPermissionMode::bypass);
        f.conversation->setWorkspacePath(f.dir.path());
        f.conversation->setSystemPrompt(QStringLiteral("Be brief."));
        // No reasoning level has this name, and the run is expected to fall back to medium instead
        // of failing.
        f.conversation->setReasoningRaw(QStringLiteral("nonsense"));
        f.context->save();
        auto view = f.makeView();
        QVERIFY(sendText(*view, QStringLiteral("Hello")));
        QTRY_VERIFY(!view->isGenerating());
        const ChatRunConfiguration c = f.turns->requests.first().configuration;
        const bool code = mode == u"code";
        QCOMPARE(c.mode, code ? AgentPermissionMode::bypass : AgentPermissionMode::manual);
        QCOMPARE(c.workspace.has_value(), code);
        QCOMPARE(c.isCodeMode, code);
        QCOMPARE(c.apiKey, QStringLiteral("sk-test"));
        QCOMPARE(c.modelID, QStringLiteral("vision"));
        QCOMPARE(c.systemPrompt, QStringLiteral("Be brief."));
        QCOMPARE(c.reasoning, ReasoningLevel::medium);
        const ChatRunRequest &request = f.turns->requests.first();
        QCOMPARE(request.history.size(), 1);
        QCOMPARE(request.history.first()->content(), QStringLiteral("Hello"));
        // The reply already exists as a record when the request is made, so it has to be left out
        // of the history; otherwise the model would receive its own empty answer as context.
        QVERIFY(!request.history.contains(request.response.data()));
    }

    void compactionStartsOnceAtTheThreshold()
    {
        ChatFixture f;
        f.builtIn = true;
        addTurns(f, 10);
        auto model = std::make_shared<CompactionModel>();
        // The summary has to take longer than the second reply does, since the check for a single
        // call means something only while the first compaction is still running.
        model->delayMs = 300;
        ScriptedTurn big{QStringLiteral("long answer")};
        // Exactly the threshold already starts a compaction; the next test uses one token less and
        // expects none.
        big.contextTokens = ConversationCompactor::tokenThreshold;
        f.turns->turns = {big};
        // The view is built by hand from a changed copy of the environment, because the compaction
        // step must be in place when the view is made.
        ChatEnvironment env = f.environment();
        env.compactionStep = compactionStep(model);
        ChatView view(f.context, f.conversation, env);
        QVERIFY(sendText(view, QStringLiteral("Hello")));
        const QUuid firstReply = *view.generatingMessageID();
        QTRY_VERIFY(!view.isGenerating());
        // The run has ended but the compaction it triggered goes on, so the two states are
        // independent and the user can send again.
        QVERIFY(view.isCompacting());
        QCOMPARE(model->calls, 1);
        // A second big reply while the summary is being made starts no second compaction.
        QVERIFY(sendText(view, QStringLiteral("Again")));
        QTRY_VERIFY(!view.isGenerating());
        QCOMPARE(model->calls, 1);
        QTRY_VERIFY(!view.isCompacting());
        QCOMPARE(f.conversation->contextSummary(), QStringLiteral("The summary."));
        // The summary's cost is charged to the reply that triggered it.
        auto *reply = f.context->find<MessageRecord>(firstReply);
        // The id reported by the compaction step ends up on the first reply, not on the second one
        // that was written meanwhile.
        QCOMPARE(reply->chargeRequestIDs(), QStringList{QStringLiteral("req-compact")});
        QTRY_COMPARE(f.costs->calls.size(), 3); // two runs and the compaction
        QVERIFY(!f.context->hasChanges());
    }

    void noCompactionBelowTheThreshold()
    {
        ChatFixture f;
        addTurns(f, 10);
        auto model = std::make_shared<CompactionModel>();
        ScriptedTurn small{QStringLiteral("answer")};
        small.contextTokens = ConversationCompactor::tokenThreshold - 1;
        f.turns->turns = {small};
        ChatEnvironment env = f.environment();
        env.compactionStep = compactionStep(model);
        ChatView view(f.context, f.conversation, env);
        QVERIFY(sendText(view, QStringLiteral("Hello")));
        QTRY_VERIFY(!view.isGenerating());
        // A compaction could start only after the run has ended, so a moment is left for it before
        // its absence is checked.
        QTest::qWait(20);
        QCOMPARE(model->calls, 0);
        QVERIFY(!view.isCompacting());
    }

    // Five messages go in and two stay: the user's text and the reply registered as running. The
    // three others are deleted, but a journal that has entries must not be discarded along with
    // its reply.
    void staleCleanupKeepsTheRunningReplyAndJournalsWithEntries()
    {
        ChatFixture f;
        MessageRecord *user = f.addMessage(MessageRole::user, QStringLiteral("Hi"));
        MessageRecord *emptyReply = f.addMessage(MessageRole::assistant, QString());
        // Stored with the localized thinking text, since the view compares with the text in the
        // current language.
        MessageRecord *thinking = f.addMessage(MessageRole::assistant, localized(QStringLiteral("chat.thinking")));
        MessageRecord *running = f.addMessage(MessageRole::assistant, QString());
        MessageRecord *withJournal = f.addMessage(MessageRole::assistant, QString());
        f.context->save();
        FileChangeStore::record(QByteArray("before"), f.dir.filePath(QStringLiteral("file.txt")), withJournal->id(), {});
        // Only the registry entry is needed to protect the empty reply; no run stands behind it.
        f.registry.start(f.conversation->id(), running->id(), TaskHandle());
        auto view = f.makeView();
        view->removeStalePlaceholders();
        QVERIFY(emptyReply->isDeleted());
        QVERIFY(thinking->isDeleted());
        QVERIFY(withJournal->isDeleted());
        QVERIFY(!running->isDeleted());
        QVERIFY(!user->isDeleted());
        QVERIFY(!f.context->hasChanges());
        QVERIFY(f.discardedJournals.contains(emptyReply->id()));
        // This reply is gone, yet its journal is kept, because the earlier content of the changed
        // file is recorded there.
        QVERIFY(!f.discardedJournals.contains(withJournal->id()));
        QCOMPARE(view->sortedMessageCache().size(), 2);
    }

    void theAgentRunnerWritesTheReply()
    {
        ChatFixture f;
        AgentRunner::Services services;
        // Stands in for the provider's request only; the runner and its factory are the real ones.
        // The key and the messages are taken by value, so the coroutine's frame keeps its own
        // copies across the wait.
        services.step = [](const ProviderRecord &, QString apiKey, QString, QList<MessageRecord *> messages, QString,
                           ReasoningLevel, QList<AgentToolDefinition>, AIService::PartsHandler, CancelToken,
                           RequestContext) -> QCoro::Task<AIService::StreamedStep> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            // The answer repeats the key and the first message, so one comparison shows that both
            // came through the view, the factory and the runner.
            const QString answer = QStringLiteral("%1 heard %2").arg(apiKey, messages.first()->content());
            co_return AIService::StreamedStep({MessagePart(answer)}, std::nullopt, AIService::TokenUsage(12, 3));
        };
        services.mcpTools = [](CancelToken) -> QCoro::Task<QList<AgentToolPtr>> { co_return QList<AgentToolPtr>(); };
        services.isBuiltInProvider = [](const QUuid &) { return false; };
        ChatEnvironment env = f.environment();
        env.runFactory = agentRunFactory(services);
        ChatView view(f.context, f.conversation, env);
        QVERIFY(sendText(view, QStringLiteral("Hello")));
        const QUuid replyID = *view.generatingMessageID();
        QTRY_VERIFY(!view.isGenerating());
        auto *reply = f.context->find<MessageRecord>(replyID);
        QCOMPARE(reply->content(), QStringLiteral("sk-test heard Hello"));
        QVERIFY(!reply->isError());
        // Of the usage 12 and 3, only the first number is stored as the reply's context size.
        QCOMPARE(reply->contextTokens(), 12);
        QVERIFY(!f.context->hasChanges());
    }
};

HALVERN_TEST(ChatRunTest)
#include "ChatRunTest.moc"
