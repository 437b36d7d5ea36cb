/*
 * Works in rounds, each starting where the last summary ended. The messages past the stored
 * boundary are selected, measured and split at a user message; the older side goes to the model
 * with a closing instruction, and the answer is saved with a new boundary for the next round. A
 * set of running ids, read by both the size check and the run, keeps a conversation from being
 * compacted twice at once.
 */
#include "agent/compaction/ConversationCompactor.h"

#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "platform/errors/LocalizedError.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace halvern::ConversationCompactor {

namespace {

qint64 partsLength(const QList<MessagePart> &parts)
{
    qint64 length = 0;
    for (const MessagePart &part : parts) {
        if (const QString *text = part.text())
            length += text->size();
        else if (const ReasoningPart *reasoning = part.reasoning())
            length += reasoning->text.size();
        else if (const ToolCallPart *call = part.toolCall())
            length += call->input.size();
        else if (const ToolResultPart *result = part.toolResult())
            length += std::min<qint64>(result->output.size(), toolResultCharacterCap);
    }
    return length;
}

// Takes the id out of the running set however the attempt ends.
struct RunningMark {
    QUuid id;
    // The id must not already be in the set: a second mark would add nothing, yet its destructor
    // would remove the id while the first run is still going.
    explicit RunningMark(QUuid id) : id(id) { compactingConversations().insert(id); }
    ~RunningMark() { compactingConversations().remove(id); }
    RunningMark(const RunningMark &) = delete;
    RunningMark &operator=(const RunningMark &) = delete;
};

} // namespace

QSet<QUuid> &compactingConversations()
{
    static QSet<QUuid> ids;
    return ids;
}

QList<MessageRecord *> messagesAfterSummary(const ConversationRecord &conversation,
                                            const QList<MessageRecord *> &history)
{
    const std::optional<QDateTime> boundary = conversation.summaryCoversUntil();
    QList<MessageRecord *> out;
    for (MessageRecord *message : history) {
        if (!message || message->isDeleted() || message->isError())
            continue;
        // A message created at exactly the boundary is the one the summary ended on, so equality
        // counts as covered.
        if (boundary && message->createdAt() <= *boundary)
            continue;
        out.append(message);
    }
    return out;
}

qint64 estimatedTokens(const QList<MessageRecord *> &messages)
{
    qint64 tokens = 0;
    for (const MessageRecord *message : messages)
        tokens += std::max<qint64>(message->content().size(), partsLength(message->parts())) / 2;
    return tokens;
}

std::optional<qsizetype> splitIndex(const QList<MessageRecord *> &messages)
{
    const qsizetype n = messages.size();
    if (n <= keptNewestMessages + 1)
        return std::nullopt;
    // Starts at the latest index that still keeps six messages and moves back to a user message,
    // so the kept part opens with one. With 10 messages the search starts at 4; if the nearest
    // user message is at 3, seven are kept.
    for (qsizetype i = n - keptNewestMessages; i >= 1; --i)
        if (messages[i]->role() == MessageRole::user)
            return i;
    return std::nullopt;
}

bool shouldCompact(const ConversationRecord &conversation, const QList<MessageRecord *> &history,
                   const MessageRecord &last)
{
    if (conversation.isDeleted())
        return false;
    if (compactingConversations().contains(conversation.id()))
        return false;
    const QList<MessageRecord *> open = messagesAfterSummary(conversation, history);
    const std::optional<qint64> reported = last.contextTokens();
    // The count reported with the reply is preferred; the character estimate stands in only when
    // there is none.
    const qint64 size = reported ? *reported : estimatedTokens(open);
    if (size < tokenThreshold)
        return false;
    return splitIndex(open).has_value();
}

QCoro::Task<> compact(ConversationRecord *conversationRecord, QList<MessageRecord *> history,
                      const ProviderRecord &provider, QString apiKey, QString modelID, ModelStepFunction step)
{
    if (!conversationRecord || compactingConversations().contains(conversationRecord->id()))
        co_return;
    QPointer<ConversationRecord> conversation(conversationRecord);
    const QList<MessageRecord *> older = messagesAfterSummary(*conversation, history);
    const std::optional<qsizetype> split = splitIndex(older);
    if (!split)
        co_return;
    const QList<MessageRecord *> summarised = older.first(*split);
    if (summarised.isEmpty())
        co_return;
    QPointer<MessageRecord> newest(summarised.last());
    // Nothing suspends between the check at the top and this line, so two runs on the main thread
    // cannot both pass. The mark lives in the coroutine frame and holds across the await below.
    const RunningMark mark(conversation->id());

    // A scratch message in no conversation and no store: it carries no summary of its own.
    auto instruction = std::make_unique<MessageRecord>(QUuid::createUuid(), MessageRole::user,
                                                       QString::fromUtf8(instructionText),
                                                       QDateTime::currentDateTimeUtc(), false, nullptr);
    instruction->setIsScratch(true);
    QList<MessageRecord *> request = summarised;
    // The request holds a plain pointer, so the instruction must stay alive until the awaited step
    // has finished.
    request.append(instruction.get());

    std::optional<AIService::StreamedStep> answer;
    std::exception_ptr failure;
    try {
        auto call = step(provider, apiKey, modelID, request, QString::fromUtf8(systemPrompt), ReasoningLevel::low,
                         QList<AgentToolDefinition>(), AIService::PartsHandler(), CancelToken(), RequestContext());
        answer = co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qCCritical(networkLog).noquote()
            << QStringLiteral("Conversation compaction failed: %1").arg(describeError(failure));
        co_return;
    }

    const QString summary = MessagePart::joinedText(answer->parts).trimmed();
    // The conversation or its newest summarised message may have been deleted during the await,
    // hence the fresh checks. An empty answer is dropped too, since moving the boundary for it
    // would hide messages with nothing in their place.
    if (summary.isEmpty() || !conversation || conversation->isDeleted() || !conversation->modelContext()
        || !newest || newest->isDeleted())
        co_return;
    conversation->setContextSummary(summary);
    conversation->setSummaryCoversUntil(newest->createdAt());
    PersistenceController::save(*conversation->modelContext());
    qCInfo(modelsLog).noquote()
        << QStringLiteral("Conversation compacted: %1 message(s) summarized").arg(summarised.size());
}

} // namespace halvern::ConversationCompactor
