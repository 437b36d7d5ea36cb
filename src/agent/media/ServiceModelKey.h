#pragma once

#include <QString>

#include <optional>

namespace halvern {

class ModelContext;

// The API key of the service's built-in provider in `context`: the provider whose id is stored
// under "account.providerID@<current data space>", its key read from the keychain. Nothing when
// there is no such provider or its key is missing or empty. Never throws.
std::optional<QString> serviceModelKey(ModelContext *context);

} // namespace halvern
