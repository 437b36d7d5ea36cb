/*
 * Finds where the summarised part ends with one forward scan, which relies on `sorted` being
 * oldest first.
 */
#include "SummaryDivider.h"

#include "model/records/MessageRecord.h"

namespace halvern {

std::optional<QUuid> summaryDividerMessageID(const QList<MessageRecord *> &sorted,
                                             const std::optional<QString> &summary,
                                             const std::optional<QDateTime> &coversUntil)
{
    if (!summary || !coversUntil || sorted.isEmpty() || !sorted.first())
        return std::nullopt;
    // Both comparisons are strict, so a message created exactly at coversUntil counts as covered:
    // with messages at 10:00, 10:05 and 10:10 and coversUntil at 10:05, the 10:10 message is
    // returned.
    if (sorted.first()->createdAt() > *coversUntil)
        return std::nullopt;
    for (const MessageRecord *message : sorted) {
        if (message && message->createdAt() > *coversUntil)
            return message->id();
    }
    return std::nullopt;
}

} // namespace halvern
