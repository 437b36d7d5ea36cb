#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string_view>

namespace halvern::AccountService {

// The one number reader of the service's answers. A JSON number becomes a signed 64-bit
// integer with the fraction dropped toward zero; a number that is not finite or does not fit
// in 64 bits reads as absent, like a value that is not a number (a string "12", true, null).
// A plain cast of such a number would be undefined behaviour.
inline std::optional<qint64> checkedInteger(const nlohmann::json &value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<quint64>();
        if (number > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // 2^63 is exactly representable; every double below it and at least -2^63 fits.
        if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(number);
    }
    return std::nullopt;
}

// The member `key` of `data` read with checkedInteger: how ids are read (absent when unusable).
inline std::optional<qint64> integerMember(std::string_view key, const nlohmann::json &data)
{
    if (!data.is_object())
        return std::nullopt;
    const auto it = data.find(key);
    return it == data.end() ? std::nullopt : checkedInteger(*it);
}

// The member `key` of `data` as an amount: 0 when it is missing or not a usable number.
inline qint64 intValue(std::string_view key, const nlohmann::json &data)
{
    return integerMember(key, data).value_or(0);
}

} // namespace halvern::AccountService
