#pragma once

#include "agent/core/ModelStep.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace halvern {

class ConversationRecord;
class MessageRecord;
class ProviderRecord;

// Summarises the older part of a long conversation with the conversation's own model. The
// summary and the time of the newest message it covers are stored on the conversation; the
// provider client then sends the summary in place of those messages. Messages are never changed.
// Main thread only.
namespace ConversationCompactor {

inline constexpr qint64 tokenThreshold = 80000;
inline constexpr int keptNewestMessages = 6;
inline constexpr int toolResultCharacterCap = 30000;

inline constexpr const char *instructionText =
    "Summarize the conversation above, merging in the earlier summary if there is one.";
inline constexpr const char *systemPrompt =
    "You are compressing the earlier part of a conversation so it can continue with less context. Write a "
    "concise but complete summary that keeps everything needed to continue the work: the user's goals, "
    "requirements and preferences; decisions and conclusions; important facts, numbers, names and links; files, "
    "code and commands involved and what was changed; tool results that still matter; open questions and pending "
    "tasks. If an earlier summary is given, merge it in so nothing from it is lost. Leave out greetings and "
    "filler. Write in the same language the user writes in. Output only the summary.";

// Ids of the conversations whose compaction is running; one at a time per conversation.
QSet<QUuid> &compactingConversations();

// The messages of `history` the summary does not cover: not deleted, not errors, created
// strictly after the summary's boundary.
QList<MessageRecord *> messagesAfterSummary(const ConversationRecord &conversation,
                                            const QList<MessageRecord *> &history);

// Characters / 2 per message, the larger of its content and its parts (tool results capped).
qint64 estimatedTokens(const QList<MessageRecord *> &messages);

// Where the kept part starts: a user message at least six from the end, never index 0.
std::optional<qsizetype> splitIndex(const QList<MessageRecord *> &messages);

// Whether the reply `last` just finished leaves the conversation large enough to compact.
bool shouldCompact(const ConversationRecord &conversation, const QList<MessageRecord *> &history,
                   const MessageRecord &last);

// Summarises and stores; failures only reach the log. Never throws. `step` replaces the
// provider call in tests.
QCoro::Task<> compact(ConversationRecord *conversation, QList<MessageRecord *> history, const ProviderRecord &provider,
                      QString apiKey, QString modelID, ModelStepFunction step = providerModelStep());

} // namespace ConversationCompactor

} // namespace halvern
