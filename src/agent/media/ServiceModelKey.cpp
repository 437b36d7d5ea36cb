/*
 * Finds the provider record that the current data space names as the service's own, then reads its
 * key from the keychain. serviceModelKey() builds on serviceProvider(), and each failed lookup
 * ends as "nothing" rather than an error.
 */
#include "agent/media/ServiceModelKey.h"

#include "model/keychain/KeychainStore.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"

namespace halvern {

ProviderRecord *serviceProvider(ModelContext *context)
{
    if (!context)
        return nullptr;
    UserDefaults &defaults = UserDefaults::standard();
    // With no space stored, "local" is used, so the id is looked up under
    // "account.providerID@local".
    const QString space = defaults.stringOr(QStringLiteral("data.space.current"), QStringLiteral("local"));
    const std::optional<QString> expected = defaults.string(UserDefaults::spaceKey(QStringLiteral("account.providerID"), space));
    if (!expected)
        return nullptr;
    try {
        // Compared as text: an id stored in another case names no provider.
        for (ProviderRecord *provider : context->fetch<ProviderRecord>())
            if (Record::uuidText(provider->id()) == *expected)
                return provider;
    } catch (...) {
        // A store that cannot be read has no service provider.
    }
    return nullptr;
}

std::optional<QString> serviceModelKey(ModelContext *context)
{
    ProviderRecord *provider = serviceProvider(context);
    if (!provider)
        return std::nullopt;
    const QString key = KeychainStore::read(provider->credentialID());
    // An empty key is reported like a missing one, leaving callers a single case to test.
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

} // namespace halvern
