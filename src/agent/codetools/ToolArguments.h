#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace halvern::CodeTools {

// A text argument counts only when it is a JSON string.
std::optional<QString> textArgument(const nlohmann::json &arguments, const char *key);
// A flag counts only when it is a JSON boolean.
std::optional<bool> flagArgument(const nlohmann::json &arguments, const char *key);
// An integer counts when it is a JSON number with a whole value (clamped to 64 bits).
std::optional<qint64> integerArgument(const nlohmann::json &arguments, const char *key);

} // namespace halvern::CodeTools
