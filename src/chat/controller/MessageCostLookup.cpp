#include "MessageCostLookup.h"

namespace halvern {

namespace {
class NoCostLookup final : public MessageCostLookup {
public:
    QCoro::Task<> fillMessageCosts(QList<QPointer<MessageRecord>>, int, RequestContext) override { co_return; }
};
} // namespace

std::shared_ptr<MessageCostLookup> noCostLookup()
{
    static const auto lookup = std::make_shared<NoCostLookup>();
    return lookup;
}

} // namespace halvern
