/*
 * Turns stored message records into the turns sent to a model and trims them to save context.
 * applyingSummary works on records because it compares creation times, so it has to run before
 * payloadMessages, which filters, sorts and merges the records into payload messages.
 * withoutImages and omittingOldToolOutputs then work on those payloads. The functions keep no
 * shared state and hand back new values, leaving the records themselves unmodified.
 */
#include "providers/ConversationHistory.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/values/DecodingError.h"
#include "platform/i18n/Localization.h"
#include "platform/log/Log.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace halvern::AIService {

namespace {

// User-perceived characters, as the output budget counts them.
qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // Counts the boundaries after the start, one per cluster, so a letter followed by a combining
    // accent counts as 1 although it is two QChars.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString joinedNonEmpty(const QStringList &pieces, const QString &separator)
{
    QStringList kept;
    for (const QString &piece : pieces)
        if (!piece.isEmpty())
            kept.append(piece);
    return kept.join(separator);
}

// Gives a message without parts a single text part, so its text survives being merged with a
// message that has parts.
QList<MessagePart> partsOrContent(const ChatPayloadMessage &message)
{
    if (!message.parts.isEmpty())
        return message.parts;
    return {MessagePart(message.content)};
}

} // namespace

QList<ChatAttachment> storedAttachments(const MessageRecord &message)
{
    const auto data = message.attachmentsData();
    if (!data)
        return {};
    try {
        // A list that fails to decode is logged and treated as empty, so one damaged record does
        // not stop the whole history.
        return ChatAttachment::decodeList(*data);
    } catch (const DecodingError &error) {
        qCWarning(modelsLog).noquote()
            << QStringLiteral("MessageRecord.attachments decode failed: %1").arg(error.localizedDescription());
        return {};
    }
}

SummarizedHistory applyingSummary(const QList<MessageRecord *> &messages, const QString &systemPrompt)
{
    const SummarizedHistory unchanged{messages, systemPrompt};
    ConversationRecord *conversation = nullptr;
    // The first live message with a conversation decides whose summary applies, so the list is
    // expected to come from a single conversation.
    for (MessageRecord *message : messages) {
        if (message && !message->isDeleted() && message->conversation()) {
            conversation = message->conversation();
            break;
        }
    }
    if (!conversation || conversation->isDeleted())
        return unchanged;
    const std::optional<QString> summary = conversation->contextSummary();
    const std::optional<QDateTime> coversUntil = conversation->summaryCoversUntil();
    if (!summary || summary->isEmpty() || !coversUntil)
        return unchanged;

    SummarizedHistory out;
    // A message created exactly at the cut-off counts as covered and is dropped. Null and deleted
    // entries pass through, because their date must not be read here; belongsInHistory and its
    // caller remove them later.
    for (MessageRecord *message : messages)
        if (!message || message->isDeleted() || message->createdAt() > *coversUntil)
            out.messages.append(message);
    const QString block = QStringLiteral("<earlier_conversation_summary>\n") + *summary
        + QStringLiteral("\n</earlier_conversation_summary>\nThe earlier part of this conversation was summarized "
                         "above to save context. Continue from it as if you remember it.");
    // A system prompt of only whitespace is replaced by the block instead of being put in front of
    // it.
    out.systemPrompt = systemPrompt.trimmed().isEmpty() ? block : systemPrompt + QStringLiteral("\n\n") + block;
    return out;
}

bool belongsInHistory(const MessageRecord &message, const QString &thinkingText, const QString &stoppedText)
{
    // Checked first, so no other property of a deleted record is read.
    if (message.isDeleted())
        return false;
    if (!message.modelContext() && !message.isScratch())
        return false;
    const MessageRole role = message.role();
    if (role == MessageRole::system || message.isError())
        return false;
    const QString content = message.content();
    // Placeholder texts are excluded only for the assistant; a user message with the same wording
    // stays.
    if (role == MessageRole::assistant && (content == thinkingText || content == stoppedText))
        return false;
    // Empty text is acceptable when attachments decode or parts data exists, as in a reply made up
    // of tool calls alone.
    return !content.isEmpty() || !storedAttachments(message).isEmpty() || message.partsData().has_value();
}

QList<ChatPayloadMessage> payloadMessages(const QList<MessageRecord *> &messages)
{
    const QString thinking = localized(QStringLiteral("chat.thinking"));
    const QString stopped = localized(QStringLiteral("chat.stopped"));
    QList<MessageRecord *> kept;
    for (MessageRecord *message : messages)
        if (message && belongsInHistory(*message, thinking, stopped))
            kept.append(message);
    // A stable sort keeps messages with equal creation times in the order they were passed in.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const MessageRecord *a, const MessageRecord *b) { return a->createdAt() < b->createdAt(); });

    QList<ChatPayloadMessage> out;
    for (const MessageRecord *message : kept) {
        const MessageRole role = message->role();
        ChatPayloadMessage next(role, message->content(), storedAttachments(*message),
                                role == MessageRole::assistant ? message->parts() : QList<MessagePart>());
        if (!out.isEmpty() && out.last().role == role) {
            // A run of one role (a failed reply between two user messages was dropped) is sent
            // as one message.
            ChatPayloadMessage &earlier = out.last();
            // Built before earlier.content is overwritten below, since partsOrContent may read it;
            // the other order would repeat the newer text. If neither message has parts the list
            // stays empty and content alone carries the text. User messages "A" and "B" around a
            // dropped reply become one message, "A", a blank line, "B".
            QList<MessagePart> parts;
            if (!earlier.parts.isEmpty() || !next.parts.isEmpty())
                parts = partsOrContent(earlier) + partsOrContent(next);
            earlier.content = joinedNonEmpty({earlier.content, next.content}, QStringLiteral("\n\n"));
            earlier.attachments += next.attachments;
            earlier.parts = parts;
        } else {
            out.append(std::move(next));
        }
    }
    // Filtering or a summary cut can leave a reply at the front, so leading assistant messages are
    // removed until another role comes first or nothing is left.
    while (!out.isEmpty() && out.first().role == MessageRole::assistant)
        out.removeFirst();
    return out;
}

ChatPayloadMessage withoutImages(ChatPayloadMessage message)
{
    QStringList notes{message.content};
    QList<ChatAttachment> others;
    bool hadImage = false;
    for (const ChatAttachment &attachment : message.attachments) {
        if (attachment.kind == QLatin1String("image")) {
            hadImage = true;
            notes.append(QStringLiteral("[Attached image \"%1\" — you cannot see it, but generation tools can use it "
                                        "as a reference image.]")
                             .arg(attachment.name));
        } else {
            others.append(attachment);
        }
    }
    // Without images the message goes back untouched. Otherwise each image becomes a line of text
    // after the content, other attachments stay, and parts are not altered.
    if (!hadImage)
        return message;
    message.content = joinedNonEmpty(notes, QStringLiteral("\n"));
    message.attachments = others;
    return message;
}

// Walks from the newest result to the oldest. An output is kept while fewer than keepNewest are
// kept or while it fits the budget, so the newest ones can exceed the budget on their own. With
// budget 100, keepNewest 2 and lengths 30, 50, 40, 5 from the newest, 30 and 50 stay, and 40 would
// make 120 and is omitted.
QList<ChatPayloadMessage> omittingOldToolOutputs(QList<ChatPayloadMessage> messages, int budget, int keepNewest)
{
    const QString marker = QString::fromUtf8(omittedOutputMarker);
    int kept = 0;
    qsizetype total = 0;
    bool omitting = false;
    for (qsizetype m = messages.size() - 1; m >= 0; --m) {
        QList<MessagePart> &parts = messages[m].parts;
        for (qsizetype p = parts.size() - 1; p >= 0; --p) {
            const ToolResultPart *result = parts[p].toolResult();
            if (!result)
                continue;
            if (!omitting) {
                const qsizetype length = graphemeCount(result->output);
                if (kept < keepNewest || total + length <= budget) {
                    ++kept;
                    total += length;
                    continue;
                }
                // Never reset, so everything older is omitted as well, even the 5 that would still
                // fit. The kept outputs are thus one unbroken run of the newest.
                omitting = true;
            }
            // Only the text is replaced. The call id and outcome are carried over, so each tool
            // call still has its matching result.
            if (result->output != marker)
                parts[p] = ToolResultPart{result->callID, marker, result->outcome};
        }
    }
    return messages;
}

} // namespace halvern::AIService
