/*
 * Turns the model id of a request into what a provider call needs: name, settings, key and model
 * name. Whatever check fails, the result is the same nullopt, and missingModelName() then supplies
 * a name for the error text.
 */
#include "roleplay/RoleplayModelRelay.h"

#include "model/keychain/KeychainStore.h"
#include "model/records/ProviderRecord.h"
#include "model/spaces/DataSpaceStore.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

namespace halvern {

std::optional<RoleplayRelayTarget> RoleplayProviderResolver::resolveProvider(const QString &modelID) const
{
    const std::optional<RoleplayModelRelay::ModelRef> ref = RoleplayModelRelay::parseModelID(modelID);
    if (!ref)
        return std::nullopt;
    // Held to the end of the method, while the raw record pointers fetched from it are in use.
    const std::shared_ptr<ModelContext> context = m_context ? m_context() : nullptr;
    if (!context)
        return std::nullopt;
    QList<ProviderRecord *> providers;
    try {
        providers = context->fetch<ProviderRecord>();
    } catch (...) {
        return std::nullopt;
    }
    for (const ProviderRecord *provider : providers) {
        if (provider->id() != ref->providerID)
            continue;
        const QString category = provider->categoryRaw();
        // The first record with the wanted id decides: if it is disabled or of an image or video
        // category, the search ends without trying others.
        if (!provider->isEnabled() || category == QLatin1String("image") || category == QLatin1String("video"))
            return std::nullopt;
        const QString key = m_readKey(provider->credentialID());
        if (key.isEmpty())
            return std::nullopt;
        return RoleplayRelayTarget{provider->name(), AIService::ProviderSettings::of(*provider), key, ref->modelName};
    }
    return std::nullopt;
}

QString RoleplayProviderResolver::missingModelName(const QString &modelID) const
{
    const std::optional<RoleplayModelRelay::ModelRef> ref = RoleplayModelRelay::parseModelID(modelID);
    // An id that cannot be parsed is returned whole, so the message still names something.
    return ref ? ref->modelName : modelID;
}

std::shared_ptr<const RoleplayRelayResolver> defaultRelayResolver()
{
    // The resolver is built once, but it asks for the container on each call, so a container
    // replaced later is picked up.
    static const auto resolver = std::make_shared<RoleplayProviderResolver>(
        []() -> std::shared_ptr<ModelContext> {
            const std::shared_ptr<ModelContainer> container = DataSpaceStore::shared().container();
            return container ? container->mainContext() : nullptr;
        },
        [](const QString &credentialID) { return KeychainStore::read(credentialID); });
    return resolver;
}

} // namespace halvern
