#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

// Numbers from outside become integers only through these: a plain cast of a double that is
// not finite or out of range is undefined behaviour, and so is a sum that passes the limits.
namespace halvern::CheckedNumbers {

// A double with its fraction dropped toward zero; absent when it is not finite or does not fit
// in 64 bits.
inline std::optional<qint64> integer(double number)
{
    const double whole = std::trunc(number);
    // 2^63 is exactly representable; every double below it and at least -2^63 fits.
    if (!std::isfinite(whole) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(whole);
}

inline std::optional<qint64> integer(quint64 number)
{
    if (number > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return qint64(number);
}

// A JSON number as above; absent for any other value (a string "12", true, null).
inline std::optional<qint64> integer(const nlohmann::json &value)
{
    if (value.is_number_unsigned())
        return integer(value.get<quint64>());
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return integer(value.get<double>());
    return std::nullopt;
}

// Counts (tokens, totals) add up to the nearest limit instead of wrapping.
inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

} // namespace halvern::CheckedNumbers
