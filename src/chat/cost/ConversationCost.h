#pragma once

#include <QList>
#include <QtGlobal>

namespace halvern {

class MessageRecord;

// What a conversation's replies were charged by the service, added up.
struct ConversationCost {
    qint64 total = 0;      // the charged amounts, a reply still waiting for its amount as 0
    int chargedCount = 0;  // replies that carry service request ids, whatever their amount
    bool isPending = false; // at least one of them has no amount yet

    bool hasCharges() const { return chargedCount > 0; }

    // Only replies with request ids count; the sum stops at the integer range instead of wrapping.
    static ConversationCost of(const QList<MessageRecord *> &messages);
};

} // namespace halvern
