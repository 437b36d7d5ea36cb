/*
 * Carries a chat turn from the empty reply through the model's work to the saved result. The view
 * creates and saves the reply, packs what the run needs into a shared state, launches it detached
 * and registers it. The run awaits the turn, writes the reply's final state, saves, leaves the
 * registry and then looks up costs. A completed turn may also launch a compaction, which has its
 * own state and runs beside it. Because the view may close during a wait, guarded pointers are
 * tested again after each one that matters.
 */
#include "ChatView.h"

#include "ChatGenerationRegistry.h"

#include "agent/compaction/ConversationCompactor.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/async/TaskHandle.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"

#include <QCoroTimer>

#include <chrono>

namespace halvern {

// What a run holds: shared ownership of the context (so its records live) and guarded
// pointers to everything else, so the run survives the screen that started it.
struct ChatRunState {
    ChatEnvironment env;
    std::shared_ptr<ModelContext> context;
    QPointer<ConversationRecord> conversation;
    QUuid conversationID;
    QPointer<MessageRecord> reply;
    // Kept beside the guarded pointer so the registry entry can be removed even after the reply
    // record is gone.
    QUuid replyID;
    QPointer<ProviderRecord> provider;
    QPointer<ChatView> view;
    QPointer<ChatStreamTicker> ticker;
    ChatRunRequest request;
};

class ChatRunLifecycle {
public:
    // A stopped turn is told apart from a failed one because it shows a notice, not an error
    // description.
    enum class End { completed, stopped, failed };

    static QCoro::Task<> run(std::shared_ptr<ChatRunState> state, CancelToken token);
    static QCoro::Task<> compact(std::shared_ptr<ChatRunState> state, QList<MessageRecord *> history,
                                 QString apiKey, QString modelID);
};

// Returns true once a run is launched and registered. The history was gathered by the caller
// before the reply existed, so the reply is not in it.
bool ChatView::startGeneration(ProviderRecord *provider, const QList<MessageRecord *> &history)
{
    if (!provider || !isAlive(m_conversation))
        return false;
    auto *reply = m_context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), MessageRole::assistant,
                                                                    QString(), now(), false, m_conversation));
    m_conversation->setUpdatedAt(now());
    const bool saved = saveAndCleanUp();
    setAutoFollow(true);
    refreshSortedMessages();
    // No run starts without a saved reply, since the run needs a living record to write into.
    if (!saved || !isAlive(reply))
        return false;

    auto state = std::make_shared<ChatRunState>();
    state->env = m_env;
    state->context = m_context;
    state->conversation = m_conversation;
    state->conversationID = m_conversation->id();
    state->reply = reply;
    state->replyID = reply->id();
    state->provider = provider;
    state->view = this;
    state->ticker = m_ticker;

    const bool codeMode = macChatModeRaw() == u"code";
    // These settings are read once, at the start; the request carries them through the whole turn.
    ChatRunConfiguration &configuration = state->request.configuration;
    configuration.provider = provider;
    configuration.apiKey = m_env.readKey(provider->credentialID());
    configuration.modelID = m_conversation->modelID();
    configuration.reasoning = m_conversation->reasoning();
    configuration.systemPrompt = m_conversation->systemPrompt();
    configuration.mode = effectivePermissionMode();
    configuration.workspace = workspaceURL();
    configuration.isCodeMode = codeMode;
    state->request.context = m_context;
    state->request.conversation = m_conversation;
    state->request.conversationID = state->conversationID;
    state->request.history = history;
    state->request.response = reply;
    QPointer<ChatStreamTicker> ticker(m_ticker);
    // Captures the guarded ticker and not the view, so an update that arrives after the screen has
    // closed does nothing.
    state->request.onUpdate = [ticker] {
        if (ticker)
            ticker->bump();
    };

    TaskHandle task = launchDetached([state](CancelToken token) { return ChatRunLifecycle::run(state, token); },
                                     QStringLiteral("chat run"));
    // The entry must be there before the run calls finish(). The other way round it would stay
    // behind, and the conversation would go on counting as generating.
    m_env.registry->start(state->conversationID, reply->id(), task);
    return true;
}

void ChatView::bumpTicker()
{
    m_ticker->bump();
}

// Waits for the turn, settles the reply according to how it ended, saves, and only then reports
// the run as finished. The state is taken by value, so the coroutine frame keeps it and the
// context alive.
QCoro::Task<> ChatRunLifecycle::run(std::shared_ptr<ChatRunState> state, CancelToken token)
{
    // The registration happens right after the launch; the run begins only after it.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    End end = End::completed;
    QString failure;
    try {
        // The token exists only once the task is launched, so it is added to the prepared request
        // here.
        state->request.token = token;
        QCoro::Task<> turn = state->env.runFactory(state->request);
        co_await turn;
        // Cancelling need not throw: a turn that returns normally after a cancel still counts as
        // stopped.
        if (token.isCancelled())
            end = End::stopped;
    } catch (const Cancelled &) {
        end = End::stopped;
    } catch (...) {
        // A handler cannot contain co_await, so the outcome and its text are carried out and
        // applied after the next wait.
        end = End::failed;
        failure = describeError(std::current_exception());
    }

    // A stop resumes the turn at once, inside the caller's action; let that action (deleting the
    // reply, editing a message) finish before the reply's final state is written.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    // Looked up after the wait, because the reply may have been deleted meanwhile; with null, each
    // case below leaves the records alone.
    MessageRecord *reply = isAlive(state->reply) ? state->reply.data() : nullptr;
    switch (end) {
    case End::completed:
        if (reply) {
            reply->setIsError(false);
            if (state->ticker)
                state->ticker->bump();
            // Needs the open view, so a turn that ends after its screen has closed starts no
            // compaction.
            if (state->view)
                state->view->checkCompaction(state->provider, reply);
        }
        break;
    case End::stopped:
        // Text or parts that had already arrived are kept as they are; only an empty reply is
        // turned into the notice.
        if (reply && !hasReplyContent(*reply)) {
            reply->setContent(localized(QStringLiteral("chat.stopped")));
            reply->setIsError(true);
        }
        break;
    case End::failed:
        if (reply) {
            // A half-written answer is kept and the error follows as a message of its own. An
            // empty reply becomes the error message itself, so no blank one is left in the list.
            if (hasReplyContent(*reply)) {
                if (isAlive(state->conversation))
                    ChatMessageOps::appendErrorMessage(*state->context, *state->conversation, failure,
                                                       state->env.now());
            } else {
                reply->setContent(failure);
                reply->setIsError(true);
            }
        }
        break;
    }

    // A deleted conversation is skipped, and with it this save.
    if (isAlive(state->conversation)) {
        state->conversation->setUpdatedAt(state->env.now());
        PersistenceController::save(*state->context);
    }
    // Comes after the save because stopAllAndWait() takes the removal as the sign that the reply
    // is stored, and the quit may go on from there. It works with ids, so deleted records do not
    // hinder it.
    state->env.registry->finish(state->conversationID, state->replyID);
    // The list follows the conversation's messages as they come and go (messagesChanged); the
    // end of a run changes none of them, and reading them all again would cost the main thread
    // what the conversation's size decides.
    if (state->view && isAlive(state->reply) && !state->view->sortedMessageCache().contains(state->reply.data()))
        state->view->refreshSortedMessages();

    // Runs after finish(), so the conversation no longer counts as generating while costs are
    // fetched. The guarded pointer covers a reply deleted during the lookup.
    QList<QPointer<MessageRecord>> replies{state->reply};
    std::shared_ptr<MessageCostLookup> costs = state->env.costs;
    QCoro::Task<> lookup = costs->fillMessageCosts(replies, ChatView::costLookupAttempts, RequestContext());
    co_await lookup;
    // Saves a second time only if something has changed since, such as a cost filled in.
    if (state->context->hasChanges())
        PersistenceController::save(*state->context);
}

// Starts a compaction when the compactor finds the conversation due for one, and returns without
// waiting for it.
void ChatView::checkCompaction(ProviderRecord *provider, MessageRecord *reply)
{
    if (!provider || !reply || !isAlive(m_conversation))
        return;
    // Uses the view's sorted list as it stands, so the messages are not read and sorted again.
    const QList<MessageRecord *> history = m_sortedMessageCache;
    if (!ConversationCompactor::shouldCompact(*m_conversation, history, *reply))
        return;
    const QString apiKey = m_env.readKey(provider->credentialID());
    const QString modelID = m_conversation->modelID();
    // Set before the launch and cleared by compact(), which reaches the view through the state.
    setIsCompacting(true);

    // A separate state from the run's. The reply id, ticker and request stay unset, as compact()
    // uses none of them.
    auto state = std::make_shared<ChatRunState>();
    state->env = m_env;
    state->context = m_context;
    state->conversation = m_conversation;
    state->conversationID = m_conversationID;
    state->reply = reply;
    state->provider = provider;
    state->view = this;
    // This task is not registered and ignores its token, so stopping the conversation's run does
    // not stop the compaction.
    launchDetached(
        [state, history, apiKey, modelID](CancelToken) {
            return ChatRunLifecycle::compact(state, history, apiKey, modelID);
        },
        QStringLiteral("chat compaction"));
}

// Runs the summary call, then books its cost on the reply that set it off. The history list is a
// copy, but its pointers rely on the context that the state keeps alive.
QCoro::Task<> ChatRunLifecycle::compact(std::shared_ptr<ChatRunState> state, QList<MessageRecord *> history,
                                        QString apiKey, QString modelID)
{
    // The summary call's request ids go to this collector only, never to a run's.
    auto sink = std::make_shared<RequestIDSink>();
    const RequestContext requestContext(sink);
    const ModelStepFunction base = state->env.compactionStep;
    // Drops the request context it is called with and passes the collecting one, so the ids arrive
    // in the sink whatever the caller supplies.
    ModelStepFunction step = [base, requestContext](const ProviderRecord &provider, QString key, QString model,
                                                    QList<MessageRecord *> messages, QString systemPrompt,
                                                    ReasoningLevel reasoning, QList<AgentToolDefinition> tools,
                                                    AIService::PartsHandler onPartial, CancelToken token,
                                                    RequestContext) {
        return base(provider, key, model, messages, systemPrompt, reasoning, tools, onPartial, token, requestContext);
    };
    if (state->provider && isAlive(state->conversation)) {
        const ProviderRecord &provider = *state->provider;
        QCoro::Task<> compaction =
            ConversationCompactor::compact(state->conversation, history, provider, apiKey, modelID, step);
        co_await compaction;
    }
    // Reached as well when the provider or conversation was gone and nothing was compacted, so the
    // view does not stay in its compacting state.
    if (state->view)
        state->view->setIsCompacting(false);

    const QStringList ids = sink->collected();
    // Costs are looked up for the built-in provider alone; with another provider, no collected ids
    // or a deleted reply there is nothing to book.
    if (!state->provider || !state->env.isBuiltInProvider(state->provider->id()) || ids.isEmpty()
        || !isAlive(state->reply))
        co_return;
    state->reply->addChargeRequestIDs(ids);
    QList<QPointer<MessageRecord>> replies{state->reply};
    std::shared_ptr<MessageCostLookup> costs = state->env.costs;
    QCoro::Task<> lookup = costs->fillMessageCosts(replies, ChatView::costLookupAttempts, RequestContext());
    co_await lookup;
    // Tested again because the reply may have been deleted while the lookup was waiting.
    if (isAlive(state->reply))
        PersistenceController::save(*state->context);
}

} // namespace halvern
