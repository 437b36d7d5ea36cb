#pragma once

#include "model/keychain/KeychainStore.h"

#include <QString>

#include <functional>

namespace halvern {

class ModelContext;
class ProviderRecord;

// Deletes a provider and saves; only when that save succeeded is its API key removed from the
// keychain, so a failed save never leaves a provider without its key. Returns the save's result.
// `removeCredential` is the keychain's removal unless a caller (a test) passes another.
bool deleteProvider(ModelContext &context, ProviderRecord *provider,
                    const std::function<void(const QString &credentialID)> &removeCredential = &KeychainStore::remove);

} // namespace halvern
