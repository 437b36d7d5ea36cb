/*
 * Tells an assistant message that was never filled from a real one by its role, id and content.
 */
#include "StalePlaceholders.h"

#include "model/records/MessageRecord.h"

namespace halvern {

bool staleAssistantPlaceholder(const MessageRecord &message, const std::optional<QUuid> &generatingID,
                               const QString &thinkingText)
{
    if (message.role() != MessageRole::assistant)
        return false;
    if (generatingID && *generatingID == message.id())
        return false;
    // An error with nothing in it still counts as empty; only the thinking test leaves errors out.
    const bool empty = message.content().isEmpty() && message.attachments().isEmpty() && !message.partsData();
    const bool thinking = !message.isError() && message.content() == thinkingText;
    return empty || thinking;
}

} // namespace halvern
