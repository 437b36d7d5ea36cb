#pragma once

#include <QString>

#include <optional>

namespace halvern {

class ModelContext;
class ProviderRecord;

// The service's built-in provider in `context`: the first provider record whose id, as
// upper-case UUID text, equals exactly the text stored under "account.providerID@<current
// data space>". Nothing when no text is stored, no record matches or the fetch fails.
ProviderRecord *serviceProvider(ModelContext *context);

// The key of that provider, read from the keychain item its credential id names. Nothing when
// there is no provider or the key is empty: the user then counts as not signed in. Never throws.
std::optional<QString> serviceModelKey(ModelContext *context);

} // namespace halvern
