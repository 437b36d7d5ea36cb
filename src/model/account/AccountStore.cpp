#include "model/account/AccountStore.h"

#include "model/store/Record.h"
#include "platform/defaults/UserDefaults.h"

namespace halvern {

bool AccountStore::isBuiltInProvider(const QUuid &providerID)
{
    return isBuiltInProvider(providerID, UserDefaults::standard());
}

bool AccountStore::isBuiltInProvider(const QUuid &providerID, const UserDefaults &defaults)
{
    const QString space = defaults.string(QStringLiteral("data.space.current")).value_or(QStringLiteral("local"));
    const auto stored = defaults.string(UserDefaults::spaceKey(QStringLiteral("account.providerID"), space));
    return stored && *stored == Record::uuidText(providerID);
}

} // namespace halvern
