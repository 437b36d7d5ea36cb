/*
 * Wipes a space's chats and generated media in a fixed order: gather, remove, save, then delete.
 * File locations and message ids are collected while the records can still be read, because they
 * are needed once the records are gone. The hooks into higher layers sit in one mutex-guarded
 * global, and callers work on a copy of it.
 */
#include "model/media/LocalDataClearing.h"

#include "model/media/MediaFolder.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/MessageRecord.h"
#include "model/store/ModelContext.h"

#include <QMutex>

namespace halvern {

namespace {
QMutex g_servicesMutex;
ClearingServices g_services;
} // namespace

void ClearingServices::install(ClearingServices services)
{
    QMutexLocker lock(&g_servicesMutex);
    g_services = std::move(services);
}

ClearingServices ClearingServices::installed()
{
    // The copy is taken under the lock, so the hooks themselves run without it and one of them may
    // call install.
    QMutexLocker lock(&g_servicesMutex);
    return g_services;
}

bool saveThenDeleteMediaFiles(ModelContext &context, const QStringList &locations)
{
    if (!PersistenceController::save(context))
        return false;
    // Deletions report nothing back: true means that the save succeeded, not that the files are
    // gone.
    for (const QString &location : locations)
        deleteMediaFile(location);
    return true;
}

bool clearAllLocalData(ModelContext &context, const ClearingServices &services)
{
    QList<ConversationRecord *> conversations;
    QList<GeneratedMediaRecord *> media;
    try {
        conversations = context.fetch<ConversationRecord>();
    } catch (const StoreError &) {
    }
    try {
        media = context.fetch<GeneratedMediaRecord>();
    } catch (const StoreError &) {
    }

    QStringList locations;
    QList<QUuid> messageIDs;
    for (ConversationRecord *conversation : std::as_const(conversations)) {
        // Either hook may be empty, and calling an empty std::function throws.
        if (services.cancelGeneration)
            services.cancelGeneration(conversation->id());
        for (MessageRecord *message : conversation->messages()) {
            for (const ChatAttachment &attachment : message->attachments())
                if (!attachment.location.trimmed().isEmpty())
                    locations << attachment.location;
            messageIDs << message->id();
        }
        context.remove(conversation);
    }
    for (GeneratedMediaRecord *record : std::as_const(media)) {
        locations << record->location();
        context.remove(record);
    }
    if (!saveThenDeleteMediaFiles(context, locations))
        return false;
    // Only the journals of the cleared messages: the journals of other spaces stay.
    if (services.discardJournal)
        for (const QUuid &id : std::as_const(messageIDs))
            services.discardJournal(id);
    return true;
}

} // namespace halvern
