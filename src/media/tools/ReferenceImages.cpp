/*
 * Finds the images a user attached last in a conversation and uploads them into the reference
 * slots of a mode. The search returns an empty list for whatever it can't find, and leaves the
 * reaction to its caller. The upload fills the slots in their order and reports images it had to
 * leave out as notes, whereas a failed upload ends it with an exception.
 */
#include "media/tools/ReferenceImages.h"

#include "agent/media/MediaToolSupport.h"
#include "model/media/MediaFolder.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/store/ModelContext.h"

#include <algorithm>

namespace halvern {

QList<ChatAttachment> latestAttachedImages(const QUuid &conversationID, ModelContext *context)
{
    if (!context)
        return {};
    QList<ConversationRecord *> conversations;
    try {
        conversations = context->fetch<ConversationRecord>(conversationByIDPredicate(conversationID));
    } catch (...) {
        // A failed fetch looks the same to the caller as a chat without images.
        return {};
    }
    if (conversations.isEmpty())
        return {};
    QList<MessageRecord *> messages;
    for (MessageRecord *message : conversations.first()->messages())
        if (message->roleRaw() == u"user")
            messages.append(message);
    // Puts the newest message first; messages that tie keep their order in the conversation.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const MessageRecord *a, const MessageRecord *b) { return isNewerMessage(*a, *b); });
    for (const MessageRecord *message : std::as_const(messages)) {
        QList<ChatAttachment> images;
        for (const ChatAttachment &attachment : message->attachments())
            if (attachment.kind == u"image")
                images.append(attachment);
        // Stops at the first message with images, so pictures from different messages are never
        // mixed.
        if (!images.isEmpty())
            return images;
    }
    return {};
}

// The arguments are taken by value, so they live in the coroutine's frame across the awaits.
QCoro::Task<UploadedReferences> uploadReferenceImages(QList<ChatAttachment> images, CorvinaGeneration::Mode mode,
                                                      QString key, CancelToken token)
{
    UploadedReferences uploaded;
    QList<CorvinaGeneration::ReferenceSlot> imageSlots;
    for (const CorvinaGeneration::ReferenceSlot &slot : mode.refs)
        if (slot.kind == u"image")
            imageSlots.append(slot);
    // Images the mode can't take don't fail the job; the note tells the model they went unused.
    if (imageSlots.isEmpty()) {
        uploaded.notes << QStringLiteral("Ignored ") + QString::number(images.size())
                + QStringLiteral(" attached image(s): ") + mode.model
                + QStringLiteral(" does not take reference images.");
        co_return uploaded;
    }

    QList<ChatAttachment> remaining = images;
    int unreadable = 0;
    int capacity = 0;
    for (const CorvinaGeneration::ReferenceSlot &slot : std::as_const(imageSlots)) {
        capacity += slot.maxItems;
        // Slots are filled one after the other. With five images and slots for one and three, the
        // first gets image 1, the second images 2 to 4, and one image remains for the note, which
        // gives a capacity of 4.
        const QList<ChatAttachment> taken = remaining.mid(0, slot.maxItems);
        remaining.remove(0, taken.size());
        QStringList ids;
        for (const ChatAttachment &image : taken) {
            const std::optional<QUrl> url = resolveMediaURL(image.location);
            if (!url) {
                // An unreadable image still uses up its place; no later image moves up into it.
                ++unreadable;
                continue;
            }
            const QUrl fileURL = *url;
            const std::optional<QByteArray> data = co_await readFileData(fileURL);
            if (!data) {
                ++unreadable;
                continue;
            }
            const QByteArray bytes = *data;
            const QString name = image.name;
            const QString kind = QStringLiteral("image");
            // Uploaded one at a time, so the ids keep the order of the images.
            const QString id = co_await CorvinaGeneration::upload(bytes, name, kind, key, token);
            ids << id;
        }
        // A slot whose images were all unreadable is left out instead of being sent empty.
        if (!ids.isEmpty())
            uploaded.refs.insert(slot.field, ids);
    }
    if (!remaining.isEmpty())
        uploaded.notes << QStringLiteral("Ignored ") + QString::number(remaining.size())
                + QStringLiteral(" attached image(s): ") + mode.model + QStringLiteral(" accepts at most ")
                + QString::number(capacity) + QStringLiteral(" reference image(s).");
    if (unreadable > 0)
        uploaded.notes << QString::number(unreadable)
                + QStringLiteral(" attached image(s) could not be read and were not used.");
    co_return uploaded;
}

} // namespace halvern
