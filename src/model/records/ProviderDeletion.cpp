/*
 * Deletes a provider in a fixed order: check that it belongs to this context, remove it, save, and
 * only then drop its credential.
 */
#include "model/records/ProviderDeletion.h"

#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"

namespace halvern {

bool deleteProvider(ModelContext &context, ProviderRecord *provider,
                    const std::function<void(const QString &credentialID)> &removeCredential)
{
    if (!provider || provider->modelContext() != &context || provider->isDeleted())
        return false;
    // Copied first, so the provider is not touched after its removal.
    const QString credentialID = provider->credentialID();
    context.remove(provider);
    if (!context.save())
        return false;
    if (removeCredential && !credentialID.isEmpty())
        removeCredential(credentialID);
    return true;
}

} // namespace halvern
