#include "ConversationCost.h"

#include "model/records/MessageRecord.h"

#include <limits>

namespace halvern {

ConversationCost ConversationCost::of(const QList<MessageRecord *> &messages)
{
    ConversationCost cost;
    for (const MessageRecord *message : messages) {
        if (!message || message->chargeRequestIDs().isEmpty())
            continue;
        ++cost.chargedCount;
        const std::optional<qint64> charged = message->chargedQuota();
        if (!charged) {
            cost.isPending = true;
            continue;
        }
        if (__builtin_add_overflow(cost.total, *charged, &cost.total))
            cost.total = *charged > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return cost;
}

} // namespace halvern
