#pragma once

#include "platform/json/CheckedNumbers.h"

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string_view>

namespace halvern::AccountService {

// The one number reader of the service's answers (see CheckedNumbers): a number that is not
// finite or does not fit in 64 bits reads as absent, like a value that is not a number.
inline std::optional<qint64> checkedInteger(const nlohmann::json &value)
{
    return CheckedNumbers::integer(value);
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
