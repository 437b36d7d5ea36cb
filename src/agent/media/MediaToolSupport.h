#pragma once

#include "model/store/FetchDescriptor.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace halvern {

class MessageRecord;

// Helpers of the media-generation tools and the chat view. They hold no state.

// Selects the one conversation whose id is `id`.
FetchDescriptor conversationByIDPredicate(const QUuid &id);

// Newest first: true when `a` was created later than `b` (equal dates give false). Reads the
// records, so it runs where they live.
bool isNewerMessage(const MessageRecord &a, const MessageRecord &b);

// The whole contents of the file at the file URL `url`, read on a background thread; nothing
// when it cannot be read (not a file URL, missing, no permission, a folder).
QCoro::Task<std::optional<QByteArray>> readFileData(QUrl url);

} // namespace halvern
