/*
 * Holds the operations on messages that a run and a screen share: checking that a record can still
 * be written, adding an error reply, deleting a message and sorting. Deletion is split in two:
 * deleteMessage() takes the record out and collects its files, and MessageFileRemover removes
 * those files once the caller has saved. Several deletions can be gathered with append() and
 * cleaned up after one save.
 */
#include "ChatMessageOps.h"

#include "agent/codetools/FileChangeStore.h"
#include "model/media/MediaFolder.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/store/ModelContext.h"

#include <algorithm>

namespace halvern {

bool isAlive(const Record *record)
{
    // Null is accepted, so a guarded pointer whose record is gone simply reads as not alive.
    return record && !record->isDeleted() && record->modelContext();
}

void MessageFileCleanup::append(const MessageFileCleanup &other)
{
    mediaLocations.append(other.mediaLocations);
    journals.append(other.journals);
}

MessageFileRemover MessageFileRemover::production()
{
    // The qualification is needed: inside this struct the plain name would find the member
    // deleteMediaFile instead of the free function.
    return {[](const QString &location) { halvern::deleteMediaFile(location); },
            [](const QUuid &messageID) { FileChangeStore::discard(messageID); }};
}

void MessageFileRemover::remove(const MessageFileCleanup &cleanup) const
{
    for (const QString &location : cleanup.mediaLocations)
        deleteMediaFile(location);
    for (const QUuid &id : cleanup.journals)
        discardJournal(id);
}

bool hasReplyContent(const MessageRecord &message)
{
    // Parts count as soon as they are set, whatever their size.
    return !message.content().isEmpty() || message.partsData().has_value();
}

namespace ChatMessageOps {

bool appendErrorMessage(ModelContext &context, ConversationRecord &conversation, const QString &text,
                        const QDateTime &now)
{
    // The context takes ownership of the record; the flag after the time marks it as an error.
    context.insert(std::make_unique<MessageRecord>(QUuid::createUuid(), MessageRole::assistant, text, now, true,
                                                   &conversation));
    conversation.setUpdatedAt(now);
    return PersistenceController::save(context);
}

MessageFileCleanup deleteMessage(ConversationRecord *conversation, MessageRecord &message, bool keepJournal)
{
    MessageFileCleanup cleanup;
    if (conversation)
        conversation->discardSummaryIfCovering(message.createdAt());
    // Attachments and id are read before the removal below, while the record is sure to be there.
    // Without a context nothing is removed, but the files are still returned.
    for (const ChatAttachment &attachment : message.attachments())
        cleanup.mediaLocations.append(attachment.location);
    if (!keepJournal)
        cleanup.journals.append(message.id());
    if (ModelContext *context = message.modelContext())
        context->remove(&message);
    return cleanup;
}

QList<MessageRecord *> sortedMessages(const ConversationRecord &conversation)
{
    // Sorting works on a copy, so the order held by the conversation stays as it is.
    QList<MessageRecord *> messages = conversation.messages();
    std::stable_sort(messages.begin(), messages.end(),
                     [](const MessageRecord *a, const MessageRecord *b) { return a->createdAt() < b->createdAt(); });
    return messages;
}

} // namespace ChatMessageOps

} // namespace halvern
