#pragma once

#include "platform/text/SpacesAndTabs.h"

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

// Numbers the service sends arrive as doubles of any size (1e300) and are turned into integers
// or texts here only, so no out-of-range double ever reaches a plain integer conversion (which
// would be undefined behaviour).
namespace halvern::ServiceNumbers {

// `value` limited to low…high and then converted; NaN gives `low`.
qint64 saturatingInteger(double value, qint64 low, qint64 high);

// Largest integer a JSON double carries exactly: 2^53 − 1.
inline constexpr qint64 largestExactInteger = 9007199254740991;

// A whole number's decimal text without a fraction ("-0" reads "0"); any finite size.
QString wholeNumberText(double value);
// The shortest text that reads back as the same double; a whole number keeps ".0".
QString shortestDecimalText(double value);
// A JSON number as the service means it: integers as they are, a whole double like an integer
// (1.0 gives "1"), other doubles in their shortest form (0.5 gives "0.5").
QString numberText(const nlohmann::json &number);

// A text that is one decimal number and nothing else (point as separator, optional sign and
// exponent); nothing for anything else, also for surrounding spaces.
std::optional<double> readDecimal(const QString &text);

// The text without spaces and tabs at both ends (other white space stays).
using halvern::trimSpacesAndTabs;

} // namespace halvern::ServiceNumbers
