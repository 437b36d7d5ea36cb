#include "settings/providers/StoredKey.h"

#include "model/keychain/KeychainStore.h"
#include "platform/keychain/SecretBackend.h"

namespace halvern {

namespace {
// The keychain store's service; an empty read is looked up once more to learn its status.
const QString keyService = QStringLiteral("Osterby.HalvernAI.ProviderKeys");

bool answered(qint32 status)
{
    return status == SecretStatus::success || status == SecretStatus::itemNotFound;
}
} // namespace

StoredKey StoredKey::read(const QString &credentialID)
{
    StoredKey key;
    key.value = KeychainStore::read(credentialID);
    if (!key.value.isEmpty() || credentialID.isEmpty())
        return key;
    SecretBackend &backend = KeychainStore::backend();
    qint32 status = backend.copyMatching({keyService, credentialID, true}).status;
    if (status == SecretStatus::missingEntitlement)
        status = backend.copyMatching({keyService, credentialID, false}).status;
    key.readable = answered(status);
    return key;
}

} // namespace halvern
