/*
 * Turns the keychain's optional answer into a value and a flag; an empty credential ID returns
 * early as readable and empty.
 */
#include "settings/providers/StoredKey.h"

#include "model/keychain/KeychainStore.h"

namespace halvern {

StoredKey StoredKey::read(const QString &credentialID)
{
    StoredKey key;
    if (credentialID.isEmpty())
        return key;
    const std::optional<QString> value = KeychainStore::readChecked(credentialID);
    key.value = value.value_or(QString());
    key.readable = value.has_value();
    return key;
}

} // namespace halvern
