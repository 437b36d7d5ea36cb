/*
 * Drives one reply: it asks the model for a step, runs the tool calls in it and asks again, until
 * a step has no calls, a call is denied, the step limit is reached or something throws. What is
 * shown is m_committed, the finished parts, followed by m_lastPartial, the step still streaming.
 * Streamed pieces are shown at once but stored about once a second, as appended text pieces or by
 * saving the whole context. On failure run() keeps the partial text and closes open calls before
 * rethrowing.
 */
#include "agent/runner/AgentRunner.h"
#include "agent/runner/ToolResultTexts.h"

#include "agent/core/ResultTruncation.h"
#include "agent/mcp/MCPToolSupply.h"
#include "model/account/AccountStore.h"
#include "model/parts/LiveMessageParts.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "model/store/StoreConnection.h"
#include "platform/async/Time.h"
#include "platform/i18n/Localization.h"
#include "providers/APIError.h"
#include "providers/StreamValues.h"

#include <QCoroFuture>
#include <QSet>

#include <limits>

namespace halvern {

namespace {

// Means "not saved yet". It is tested by equality, because subtracting it from the current time
// could overflow.
constexpr qint64 distantPast = std::numeric_limits<qint64>::min();
constexpr qint64 streamingSaveIntervalMs = 1000;

// A pointer can still be set for a record that is deleted or has left its context; such a record
// counts as gone.
bool recordAlive(const Record *record)
{
    return record && !record->isDeleted() && record->modelContext();
}

} // namespace

QString AgentStepLimitError::localizedDescription() const
{
    return localizedFormat(QStringLiteral("agent.error.stepLimit"), {qlonglong(limit)});
}

AgentRunner::Services::Services()
    : step(providerModelStep()),
      mcpTools([](CancelToken token) { return mcpToolsForTurn(std::move(token)); }),
      isBuiltInProvider([](const QUuid &id) { return AccountStore::isBuiltInProvider(id); })
{
}

AgentRunner::AgentRunner(Configuration configuration, ConversationRecord *conversation, QUuid conversationID,
                         QList<MessageRecord *> history, MessageRecord *response,
                         std::shared_ptr<ModelContext> context, QList<AgentToolPtr> tools,
                         std::function<void()> onUpdate, Services services)
    : m_configuration(std::move(configuration)),
      m_conversation(conversation),
      m_conversationID(conversationID),
      m_response(response),
      m_responseID(response ? response->id() : QUuid()),
      m_context(std::move(context)),
      m_tools(std::move(tools)),
      m_onUpdate(std::move(onUpdate)),
      m_lastStreamingSaveMs(distantPast),
      m_services(std::move(services)),
      m_requestIDs(std::make_shared<RequestIDSink>())
{
    for (MessageRecord *message : history)
        m_history.append(message);
    // A caller may pass services without a step, and calling an empty std::function throws.
    if (!m_services.step)
        m_services.step = providerModelStep();
    if (m_context)
        connect(m_context.get(), &ModelContext::didSave, this, &AgentRunner::onContextSaved);
    m_lateSave.setSingleShot(true);
    connect(&m_lateSave, &QTimer::timeout, this, &AgentRunner::saveShownLate);
}

AgentRunner::~AgentRunner() = default;

ToolResultPart AgentRunner::truncatedResult(ToolResultPart result)
{
    return truncatedToolResult(std::move(result));
}

bool AgentRunner::responseAlive() const
{
    return recordAlive(m_response.data());
}

bool AgentRunner::conversationAlive() const
{
    return recordAlive(m_conversation.data());
}

qint64 AgentRunner::nowMs() const
{
    return m_services.clock ? m_services.clock->nowMs() : SystemClock::shared().nowMs();
}

QCoro::Task<void> AgentRunner::run(CancelToken token)
{
    // The turn's request ids are collected from here on; a fresh sink per turn.
    m_requestIDs = std::make_shared<RequestIDSink>();
    // The exception is held and rethrown at the end, so the clean-up below runs on success,
    // failure and cancellation alike.
    std::exception_ptr failure;
    try {
        auto steps = runSteps(token);
        co_await steps;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // This order matters: the partial text joins m_committed first, then interruptOpenCalls()
        // publishes and saves the whole list.
        keepPartialText();
        interruptOpenCalls();
    }
    // Stopped before the live entry is removed, since a late save could publish that entry again
    // after the turn.
    m_lateSave.stop();
    recordRequestIDs();
    LiveMessageParts::remove(m_responseID);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> AgentRunner::runSteps(CancelToken token)
{
    // Server tools are awaited before the definitions are built, because that list is then used
    // for every step of the turn. Plan mode goes without them.
    if (m_configuration.mode != AgentPermissionMode::plan && m_services.mcpTools) {
        auto starting = m_services.mcpTools(token);
        const QList<AgentToolPtr> serverTools = co_await starting;
        m_tools.append(serverTools);
    }
    QList<AgentToolDefinition> definitions;
    for (const AgentToolPtr &tool : std::as_const(m_tools))
        definitions.append(tool->definition());
    const QString systemPrompt = buildSystemPrompt();
    token.throwIfCancelled();

    int steps = 0;
    while (true) {
        m_lastPartial.clear();
        // Rebuilt for each step, as records can vanish during a wait. The reply goes last and
        // carries the parts committed so far.
        QList<MessageRecord *> messages;
        for (const QPointer<MessageRecord> &message : std::as_const(m_history)) {
            if (message)
                messages.append(message.data());
        }
        if (m_response)
            messages.append(m_response.data());
        // The provider record may be gone with its data space; the step then fails as the
        // provider client reports a missing provider, never by reaching a destroyed object.
        if (!m_configuration.provider)
            throw APIError(APIError::Case::providerDisabled);
        QPointer<AgentRunner> self(this);
        AIService::PartsHandler onPartial = [self](const QList<MessagePart> &parts) {
            if (self)
                self->onPartial(parts);
        };
        const RequestContext requestContext(m_requestIDs);
        auto streaming = m_services.step(*m_configuration.provider, m_configuration.apiKey, m_configuration.modelID,
                                         messages, systemPrompt, m_configuration.reasoning, definitions, onPartial,
                                         token, requestContext);
        const AIService::StreamedStep step = co_await streaming;

        m_committed.append(step.parts);
        if (step.usage && responseAlive())
            m_response->addUsage(step.usage->input, step.usage->output);
        // The step's parts are now in m_committed. Left here too, they would be shown twice by a
        // late save and appended twice by keepPartialText().
        m_lastPartial.clear();
        auto saving = publishFinished(m_committed);
        co_await saving;
        // Checked after the finished step is published, so cancelling does not lose its text;
        // run() then closes its calls as interrupted.
        token.throwIfCancelled();

        const QList<ToolCallPart> calls = AIService::toolCalls(step.parts);
        if (calls.isEmpty())
            co_return;
        auto running = runToolCalls(calls, token);
        const bool denied = co_await running;
        if (denied)
            co_return;
        ++steps;
        // Only steps with tool calls count. With a limit of 3, the third round of calls still
        // runs, then this throws instead of asking the model a fourth time.
        if (steps >= stepLimit)
            throw AgentStepLimitError(stepLimit);
        token.throwIfCancelled();
    }
}

void AgentRunner::onPartial(const QList<MessagePart> &parts)
{
    m_lastPartial = parts;
    const QList<MessagePart> shown = m_committed + parts;
    const qint64 now = nowMs();
    // After a save at 5,000 ms, a piece at 5,400 is only shown and starts the timer for 600 ms,
    // unless it already runs; a piece at 6,000 is saved at once. Should the clock step back, the
    // wait is capped at 1,000 ms.
    const bool save = m_lastStreamingSaveMs == distantPast || now - m_lastStreamingSaveMs >= streamingSaveIntervalMs;
    if (!save) {
        publish(shown, false);
        // A pause in the stream must not keep what is shown unsaved: a kill then would lose it.
        if (!m_lateSave.isActive())
            m_lateSave.start(int(qBound<qint64>(0, streamingSaveIntervalMs - (now - m_lastStreamingSaveMs),
                                                streamingSaveIntervalMs)));
        return;
    }
    m_lastStreamingSaveMs = now;
    if (savesStreamedPieces()) {
        // Publishing comes first because saveStreamedPieces() reads the text from the record.
        publish(shown, false);
        saveStreamedPieces();
        return;
    }
    publish(shown, true);
}

void AgentRunner::saveShownLate()
{
    // Counts as a save, so the next streamed piece starts a new interval.
    m_lastStreamingSaveMs = nowMs();
    if (savesStreamedPieces())
        saveStreamedPieces();
    else
        publish(m_committed + m_lastPartial, true);
}

// Pieces extend a row that exists and a text known to be stored. onContextSaved() supplies that
// text, so a reply is saved whole before pieces can follow.
bool AgentRunner::savesStreamedPieces() const
{
    // A store in memory has no second connection: it is saved whole, as before.
    return m_context && m_context->connection()->streamedText() && m_storedText && responseAlive()
        && m_response->state() == Record::State::Persistent;
}

void AgentRunner::saveStreamedPieces()
{
    // The text only grows while it streams; should it not, the piece holds the whole text.
    const QString text = m_response->content();
    // With "Hel" stored and "Hello" shown, start is 3 and the piece is "lo"; had the text become
    // "Hi", start is 0 and the piece is all of it.
    const qsizetype start = text.startsWith(*m_storedText) ? m_storedText->size() : 0;
    // The second test matters when the text has become empty: start and size are both 0, yet the
    // stored text is longer and must be replaced.
    if (start == text.size() && start == m_storedText->size())
        return;
    m_lateSave.stop();
    m_context->connection()->streamedText()->append(MessageRecord::entity(), MessageRecord::Content, m_responseID,
                                                     start, text.mid(start));
    m_wrotePieces = true;
    m_storedText = text;
}

void AgentRunner::onContextSaved()
{
    // Whoever saved the context wrote the reply whole: its row holds the text, the pieces go.
    if (!responseAlive() || m_response->hasUnsavedChanges())
        return;
    m_storedText = m_response->content();
    // m_rowText is what the message row holds; m_storedText also counts the pieces written since.
    // They are equal right after a whole save.
    m_rowText = m_storedText;
    if (m_wrotePieces) {
        m_wrotePieces = false;
        if (StreamedTextWriter *writer = m_context->connection()->streamedText())
            writer->drop(MessageRecord::entity(), MessageRecord::Content, m_responseID);
    }
}

void AgentRunner::publish(const QList<MessagePart> &parts, bool save)
{
    if (!responseAlive())
        return;
    show(parts, save);
    if (save)
        saveContext();
}

void AgentRunner::show(const QList<MessagePart> &parts, bool withParts)
{
    // A reply of text alone keeps its text only in `content`.
    const bool allText = std::all_of(parts.cbegin(), parts.cend(),
                                     [](const MessagePart &p) { return p.kind() == MessagePart::Kind::text; });
    const QList<MessagePart> stored = allText ? QList<MessagePart>() : parts;
    // Read before publishing, which would hide whether this is the first showing.
    const bool hadEntry = LiveMessageParts::box(m_responseID) != nullptr;
    LiveMessageParts::publish(stored, m_responseID);
    // While streaming, the parts go to the live entry and the record's own parts are left alone,
    // except on the first showing or when a save needs them.
    if (withParts || !hadEntry)
        m_response->setParts(stored);
    m_response->setContent(MessagePart::joinedText(parts));
    if (m_onUpdate)
        m_onUpdate();
}

void AgentRunner::saveContext()
{
    if (!m_context)
        return;
    // A whole save covers what the timer was waiting to store.
    m_lateSave.stop();
    PersistenceController::save(*m_context);
}

// Stores a finished step. When pieces are in use, the row's text is settled over the streaming
// connection first and the context is saved afterwards; otherwise one whole save does it.
QCoro::Task<void> AgentRunner::publishFinished(QList<MessagePart> parts)
{
    if (!savesStreamedPieces() || !m_rowText) {
        publish(parts, true);
        co_return;
    }
    show(parts, true);
    m_lateSave.stop();
    // Copied before the wait, so the fields below record the text that was settled even if the
    // record changes meanwhile.
    const QString text = m_response->content();
    QFuture<bool> settling = m_context->connection()->streamedText()->settle(MessageRecord::entity(), MessageRecord::Content,
                                                                             m_responseID, *m_rowText, text);
    const bool settled = co_await settling;
    if (settled) {
        // The row holds the text and its pieces are gone.
        m_wrotePieces = false;
        m_rowText = text;
        m_storedText = text;
    }
    // Checked again, as the reply may have been deleted during the wait. The save also runs when
    // settling failed, and then has to store the text itself.
    if (responseAlive())
        saveContext();
}

void AgentRunner::keepPartialText()
{
    // Tool calls of an unfinished step are dropped: calls run only from a completed step, so these
    // never started.
    for (const MessagePart &part : std::as_const(m_lastPartial)) {
        if (part.kind() == MessagePart::Kind::text || part.kind() == MessagePart::Kind::reasoning)
            m_committed.append(part);
    }
    m_lastPartial.clear();
}

void AgentRunner::interruptOpenCalls()
{
    QSet<QString> answered;
    for (const MessagePart &part : std::as_const(m_committed)) {
        if (const ToolResultPart *result = part.toolResult())
            answered.insert(result->callID);
    }
    // Collected apart, because appending to m_committed while looping over it would invalidate the
    // iteration.
    QList<MessagePart> stopped;
    for (const MessagePart &part : std::as_const(m_committed)) {
        const ToolCallPart *call = part.toolCall();
        if (!call || answered.contains(call->id))
            continue;
        // Marks the id as answered, so a repeated call id gets one result. With call A, result A
        // and call B committed, only B gets an interrupted result.
        answered.insert(call->id);
        stopped.append(MessagePart(ToolResultPart{call->id, ToolResultTexts::stopped(),
                                                  ToolResultPart::Outcome::interrupted}));
    }
    m_committed.append(stopped);
    // Published even with no open call, since this also saves the text keepPartialText() added.
    publish(m_committed, true);
}

void AgentRunner::recordRequestIDs()
{
    const QStringList ids = m_requestIDs->collected();
    if (ids.isEmpty() || !responseAlive() || !m_configuration.provider)
        return;
    // Ids are kept for the built-in provider only; without a check function, no provider counts as
    // built in.
    if (!m_services.isBuiltInProvider || !m_services.isBuiltInProvider(m_configuration.provider->id()))
        return;
    m_response->addChargeRequestIDs(ids);
}

} // namespace halvern
