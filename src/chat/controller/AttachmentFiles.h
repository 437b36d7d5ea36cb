#pragma once

#include "PendingChatAttachment.h"

#include "model/values/ChatAttachment.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace halvern {

struct PersistedAttachments {
    QList<ChatAttachment> stored; // in the order given, without those that failed
    QStringList failedNames;      // names of the attachments whose file could not be written
};

// Writes each pending attachment atomically as "<NEW-UUID>.<extension>" into the folder that
// `mediaFolder` gives (asked afresh for each one; it throws when the folder cannot be had).
// Touches no record; runs off the main thread.
PersistedAttachments persistPendingAttachments(const QList<PendingChatAttachment> &pending,
                                               const std::function<QString()> &mediaFolder);

} // namespace halvern
