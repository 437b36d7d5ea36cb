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

// Until the service client joins: asks nothing, so costs stay unknown.
std::shared_ptr<MessageCostLookup> noCostLookup();

} // namespace halvern
