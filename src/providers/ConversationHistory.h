#pragma once

#include "model/values/ChatAttachment.h"
#include "model/values/MessagePart.h"
#include "model/values/StoredEnums.h"

#include <QList>
#include <QString>

namespace halvern {
class MessageRecord;
}

// Turns a conversation's stored messages into the history the wire dialects send.
namespace halvern::AIService {

// One message as sent to a provider; a plain value with no tie to the stored record.
struct ChatPayloadMessage {
    MessageRole role = MessageRole::user;
    QString content;
    QList<ChatAttachment> attachments;
    QList<MessagePart> parts;

    ChatPayloadMessage() = default;
    ChatPayloadMessage(MessageRole role, QString content, QList<ChatAttachment> attachments = {},
                       QList<MessagePart> parts = {})
        : role(role), content(std::move(content)), attachments(std::move(attachments)), parts(std::move(parts))
    {
    }
    friend bool operator==(const ChatPayloadMessage &, const ChatPayloadMessage &) = default;
};

struct SummarizedHistory {
    QList<MessageRecord *> messages;
    QString systemPrompt;
};

// Replaces the messages a conversation's compaction summary covers by that summary, placed at
// the end of the system prompt. Unchanged when there is no summary.
SummarizedHistory applyingSummary(const QList<MessageRecord *> &messages, const QString &systemPrompt);

// The messages that are sent, oldest first, runs of one role merged, starting at a user
// message. Main thread (reads records and localised texts).
QList<ChatPayloadMessage> payloadMessages(const QList<MessageRecord *> &messages);

// Whether a message goes into the history; `thinkingText` and `stoppedText` are the texts of a
// reply still being written and of a stopped one.
bool belongsInHistory(const MessageRecord &message, const QString &thinkingText, const QString &stoppedText);

// For a model that cannot see images: notes naming the images replace them.
ChatPayloadMessage withoutImages(ChatPayloadMessage message);

// Keeps the `keepNewest` newest tool outputs and older ones while all kept outputs stay within
// `budget` characters; older outputs are replaced by a short marker.
QList<ChatPayloadMessage> omittingOldToolOutputs(QList<ChatPayloadMessage> messages, int budget = 60000,
                                                 int keepNewest = 6);

inline constexpr const char *omittedOutputMarker = "[output omitted to save context]";

// The decoded attachments of a stored message; none when they cannot be decoded (logged).
QList<ChatAttachment> storedAttachments(const MessageRecord &message);

} // namespace halvern::AIService
