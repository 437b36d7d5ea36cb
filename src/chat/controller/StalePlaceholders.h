#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace halvern {

class MessageRecord;

// Whether `message` is a reply a run created but never filled (the app quit during the run):
// an assistant message other than the one being generated that is empty (no attachments, no
// parts), or that is not an error and still holds exactly the "thinking" text.
bool staleAssistantPlaceholder(const MessageRecord &message, const std::optional<QUuid> &generatingID,
                               const QString &thinkingText);

} // namespace halvern
