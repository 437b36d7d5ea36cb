#pragma once

#include <QString>

#include <optional>

namespace halvern {

class UserDefaults;

// `key` scoped to the current data space, read at every access so a space switch applies at once.
QString currentDataSpaceKey(const UserDefaults &defaults, const QString &key);

// The service's default chat model of the current data space, as its model catalogue names it.
// None or an empty text removes it.
void setDefaultChatModelID(UserDefaults &defaults, const std::optional<QString> &modelID);
std::optional<QString> defaultChatModelID(const UserDefaults &defaults);

} // namespace halvern
