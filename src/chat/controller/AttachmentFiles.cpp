/*
 * Saves attachments one at a time and sorts them into stored and failed, so a failure skips that
 * one attachment and the loop goes on.
 */
#include "AttachmentFiles.h"

#include "AttachmentRules.h"

#include "model/store/Record.h"

#include <QDir>
#include <QSaveFile>

namespace halvern {

PersistedAttachments persistPendingAttachments(const QList<PendingChatAttachment> &pending,
                                               const std::function<QString()> &mediaFolder)
{
    PersistedAttachments result;
    for (const PendingChatAttachment &attachment : pending) {
        const QString extension = AttachmentRules::fileExtension(attachment.name);
        QString folder;
        try {
            folder = mediaFolder();
        } catch (...) {
            result.failedNames.append(attachment.name);
            continue;
        }
        const QString fileName = Record::uuidText(QUuid::createUuid()) + u'.' + extension;
        QSaveFile file(QDir(folder).filePath(fileName));
        // A short write counts as a failure too. QSaveFile writes to a temporary file and drops it
        // when commit() was not reached, so a failed attachment leaves no partial file under its
        // final name.
        if (!file.open(QIODevice::WriteOnly) || file.write(attachment.data) != attachment.data.size()
            || !file.commit()) {
            result.failedNames.append(attachment.name);
            continue;
        }
        // The attachment's id is a second UUID, unrelated to the one in the file name.
        result.stored.append(ChatAttachment{QUuid::createUuid(), attachment.kind, attachment.name, fileName,
                                            attachment.mimeType});
    }
    return result;
}

} // namespace halvern
