/*
 * Rewrites full file locations in stored records to bare names that the current media folder can
 * resolve. The launch pass goes through generated media first and message attachments second,
 * asking migratedMediaFileName about each location, and saves once at the end for both. The two
 * halves fail separately, so a store error in one does not stop the other.
 */
#include "model/media/MediaLocationMigration.h"

#include "model/media/MediaFolder.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/MessageRecord.h"
#include "model/store/ModelContext.h"
#include "model/values/DecodingError.h"

#include <QFileInfo>
#include <QUrl>

namespace halvern {

std::optional<QString> migratedMediaFileName(const QString &location)
{
    const QString text = location.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QUrl url;
    if (text.startsWith(QLatin1StringView("file://"))) {
        url = QUrl(text, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            url = QUrl::fromLocalFile(text.mid(7));
    } else if (text.startsWith(QLatin1Char('/'))) {
        url = QUrl::fromLocalFile(text);
    } else {
        // Bare names and web addresses end here, which is why a second pass leaves rewritten
        // locations alone.
        return std::nullopt;
    }
    const QString name = url.fileName();
    if (name.isEmpty())
        return std::nullopt;
    // The folder part is dropped only if the name alone will still find a file: "/old/a.png"
    // becomes "a.png" when the current folder holds a.png, and stays as it is otherwise.
    const auto path = mediaPath(name);
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    return name;
}

void migrateMediaLocations(ModelContext &context)
{
    bool changed = false;
    try {
        for (GeneratedMediaRecord *record : context.fetch<GeneratedMediaRecord>()) {
            if (auto name = migratedMediaFileName(record->location())) {
                record->setLocation(*name);
                changed = true;
            }
        }
    } catch (const StoreError &) {
    }
    try {
        // Only messages with attachments: this runs at every launch, and most messages have none.
        FetchDescriptor withAttachments;
        withAttachments.whereOp(MessageRecord::AttachmentsData, FetchDescriptor::Op::NotEqual, QVariant());
        for (MessageRecord *message : context.fetch<MessageRecord>(withAttachments)) {
            const auto data = message->attachmentsData();
            if (!data)
                continue;
            QList<ChatAttachment> attachments;
            try {
                attachments = ChatAttachment::decodeList(*data);
            } catch (const DecodingError &) {
                continue; // left as it is
            }
            bool messageChanged = false;
            for (ChatAttachment &attachment : attachments) {
                if (auto name = migratedMediaFileName(attachment.location)) {
                    attachment.location = *name;
                    messageChanged = true;
                }
            }
            if (messageChanged) {
                // The loop edited a decoded copy; without this call the record would keep the old
                // locations.
                message->setAttachments(attachments);
                changed = true;
            }
        }
    } catch (const StoreError &) {
    }
    if (changed)
        PersistenceController::save(context);
}

} // namespace halvern
