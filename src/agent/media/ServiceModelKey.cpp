#include "agent/media/ServiceModelKey.h"

#include "model/keychain/KeychainStore.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"

namespace halvern {

std::optional<QString> serviceModelKey(ModelContext *context)
{
    if (!context)
        return std::nullopt;
    UserDefaults &defaults = UserDefaults::standard();
    const QString space = defaults.stringOr(QStringLiteral("data.space.current"), QStringLiteral("local"));
    const std::optional<QString> idText = defaults.string(UserDefaults::spaceKey(QStringLiteral("account.providerID"), space));
    if (!idText)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*idText);
    if (id.isNull())
        return std::nullopt;
    try {
        ProviderRecord *provider = context->find<ProviderRecord>(id);
        if (!provider)
            return std::nullopt;
        const QString key = KeychainStore::read(provider->credentialID());
        if (key.isEmpty())
            return std::nullopt;
        return key;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace halvern
