/*
 * Pulls typed values out of a tool call's JSON arguments. Each reader looks its key up through one
 * shared helper and then checks the JSON type itself, so a missing key, a non-object input and a
 * wrongly typed value come back as nullopt.
 */
#include "agent/codetools/ToolArguments.h"

#include <cmath>
#include <limits>

namespace halvern::CodeTools {

namespace {
const nlohmann::json *member(const nlohmann::json &arguments, const char *key)
{
    if (!arguments.is_object())
        return nullptr;
    const auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
}
} // namespace

std::optional<QString> textArgument(const nlohmann::json &arguments, const char *key)
{
    const nlohmann::json *value = member(arguments, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string &>());
}

std::optional<bool> flagArgument(const nlohmann::json &arguments, const char *key)
{
    const nlohmann::json *value = member(arguments, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<qint64> integerArgument(const nlohmann::json &arguments, const char *key)
{
    const nlohmann::json *value = member(arguments, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            // Non-negative integers are parsed as unsigned, so 9223372036854775808 arrives here
            // and is clamped to 9223372036854775807 instead of wrapping negative.
            const auto unsignedValue = value->get<std::uint64_t>();
            return unsignedValue > std::uint64_t(std::numeric_limits<qint64>::max())
                ? std::numeric_limits<qint64>::max()
                : qint64(unsignedValue);
        }
        return value->get<qint64>();
    }
    if (value->is_number_float()) {
        const double number = value->get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number)
            return std::nullopt;
        // Casting a double outside the qint64 range is undefined, so the cut sits just below 2^63
        // (about 9.223e18): 1e19 gives the maximum, while 3.0 passes through as 3.
        if (number >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (number <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return qint64(number);
    }
    return std::nullopt;
}

} // namespace halvern::CodeTools
