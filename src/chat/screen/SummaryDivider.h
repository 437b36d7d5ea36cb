#pragma once

#include <QDateTime>
#include <QList>
#include <QUuid>

#include <optional>

namespace halvern {

class MessageRecord;

// Where the list marks the end of the summarised part of a conversation: the first message
// created after `coversUntil`, when a summary exists and covers the conversation's first
// message. Without a later message there is no divider.
std::optional<QUuid> summaryDividerMessageID(const QList<MessageRecord *> &sorted,
                                             const std::optional<QString> &summary,
                                             const std::optional<QDateTime> &coversUntil);

} // namespace halvern
