/*
 * Adds up the charges of a list of messages in one pass, skipping null entries and messages
 * without request ids.
 */
#include "ConversationCost.h"

#include "model/records/MessageRecord.h"
#include "platform/json/CheckedNumbers.h"

namespace halvern {

ConversationCost ConversationCost::of(const QList<MessageRecord *> &messages)
{
    ConversationCost cost;
    for (const MessageRecord *message : messages) {
        if (!message || message->chargeRequestIDs().isEmpty())
            continue;
        ++cost.chargedCount;
        const std::optional<qint64> charged = message->chargedQuota();
        // Already counted above: one reply charged 5 and one without an amount give total 5, count
        // 2 and pending.
        if (!charged) {
            cost.isPending = true;
            continue;
        }
        cost.total = CheckedNumbers::saturatingAdd(cost.total, *charged);
    }
    return cost;
}

} // namespace halvern
