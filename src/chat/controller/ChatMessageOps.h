#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

namespace halvern {

class ConversationRecord;
class MessageRecord;
class ModelContext;
class Record;

// Not deleted and still in a model context: the only records a run or a screen writes after it
// waited for something.
bool isAlive(const Record *record);

// The files that belong to deleted messages. They go only after the save that removed the
// messages succeeded: an orphan file is harmless, a message pointing at a missing file is not.
struct MessageFileCleanup {
    QStringList mediaLocations;
    QList<QUuid> journals;

    bool isEmpty() const { return mediaLocations.isEmpty() && journals.isEmpty(); }
    void append(const MessageFileCleanup &other);
};

// How the files are removed; production uses the media folder and the file-change journal.
struct MessageFileRemover {
    std::function<void(const QString &location)> deleteMediaFile;
    std::function<void(const QUuid &messageID)> discardJournal;

    static MessageFileRemover production();
    void remove(const MessageFileCleanup &cleanup) const;
};

// Whether the reply holds text or parts.
bool hasReplyContent(const MessageRecord &message);

namespace ChatMessageOps {

// Adds an assistant error reply with `text` at the end of the conversation, marks the
// conversation updated and saves. Returns the save's outcome.
bool appendErrorMessage(ModelContext &context, ConversationRecord &conversation, const QString &text,
                        const QDateTime &now);

// Withdraws a summary that covers the message and deletes the record from its context (not
// saved); returns its files for removal after the save. `keepJournal` leaves its journal.
MessageFileCleanup deleteMessage(ConversationRecord *conversation, MessageRecord &message, bool keepJournal = false);

// The conversation's messages by creation time (stable for equal times).
QList<MessageRecord *> sortedMessages(const ConversationRecord &conversation);

} // namespace ChatMessageOps

} // namespace halvern
