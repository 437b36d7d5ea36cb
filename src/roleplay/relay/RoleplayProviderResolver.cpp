#include "roleplay/relay/RoleplayModelRelay.h"

namespace halvern {

namespace {

// Until the story's model choices are wired in, no own provider is offered to the relay.
class NoProviders : public RoleplayRelayResolver {
public:
    std::optional<RoleplayRelayTarget> resolveProvider(const QString &) const override { return std::nullopt; }
    QString missingModelName(const QString &modelID) const override { return modelID; }
};

} // namespace

std::shared_ptr<const RoleplayRelayResolver> defaultRelayResolver()
{
    static const auto resolver = std::make_shared<NoProviders>();
    return resolver;
}

} // namespace halvern
