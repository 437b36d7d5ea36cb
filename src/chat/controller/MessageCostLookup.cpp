/*
 * Keeps one process-wide cost lookup that can be replaced at run time; while none is installed, or
 * a null one is, callers get a shared lookup that finishes at once and fills in nothing.
 */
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

namespace {
std::shared_ptr<MessageCostLookup> &installedServiceLookup()
{
    // Built on first use, so installing does not depend on the order in which other statics are
    // initialised.
    static std::shared_ptr<MessageCostLookup> lookup;
    return lookup;
}
} // namespace

void installServiceCostLookup(std::shared_ptr<MessageCostLookup> lookup)
{
    installedServiceLookup() = std::move(lookup);
}

std::shared_ptr<MessageCostLookup> serviceCostLookup()
{
    const std::shared_ptr<MessageCostLookup> &installed = installedServiceLookup();
    return installed ? installed : noCostLookup();
}

} // namespace halvern
