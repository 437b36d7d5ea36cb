#pragma once

#include "model/account/RequestIDSink.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <memory>

namespace halvern {

class MessageRecord;

// Fetches the service cost of replies that carry charge request ids and have none yet, asking
// again every 2 seconds while costs are missing, up to `attempts` times. Never throws. The
// requests it makes carry `context` explicitly, so a collector that is not meant for them
// never sees their ids.
class MessageCostLookup {
public:
    virtual ~MessageCostLookup() = default;
    virtual QCoro::Task<> fillMessageCosts(QList<QPointer<MessageRecord>> messages, int attempts,
                                           RequestContext context) = 0;
};

// Asks nothing, so costs stay unknown.
std::shared_ptr<MessageCostLookup> noCostLookup();

// The service's reply costs are asked by an area above the chat; the application installs that
// lookup at start. Until then (and in programs that never install it) costs stay unknown.
void installServiceCostLookup(std::shared_ptr<MessageCostLookup> lookup);
std::shared_ptr<MessageCostLookup> serviceCostLookup();

} // namespace halvern
