#pragma once

#include <QString>

namespace halvern::ProviderFormRules {

// An absolute http or https address with a host; the scheme in any case ("HTTPS://h/v1" too).
bool isAcceptedBaseURL(const QString &trimmedBaseURL);

// The on state Save stores: the switch, or, for an existing switched-off provider that had no
// key, whether a key is now typed (entering the first key switches a provider on).
bool newOnState(bool isEnabled, bool isExisting, bool hadKey, const QString &apiKeyField);

} // namespace halvern::ProviderFormRules
