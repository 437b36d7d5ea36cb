/*
 * Converts between doubles, JSON numbers and text so that extreme values are clamped or spelled
 * out, and malformed text gives no value.
 */
#include "providers/ServiceNumbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace halvern::ServiceNumbers {

qint64 saturatingInteger(double value, qint64 low, qint64 high)
{
    // NaN fails every comparison and needs its own test. The bounds are compared as doubles before
    // the cast: the largest qint64 rounds up to 2^63 as a double, so >= is needed to keep 2^63
    // itself from being cast.
    if (std::isnan(value) || value <= double(low))
        return low;
    if (value >= double(high))
        return high;
    return qint64(value);
}

QString wholeNumberText(double value)
{
    const double whole = std::trunc(value) + 0.0; // + 0.0 turns -0 into 0
    return QString::number(whole, 'f', 0);
}

QString shortestDecimalText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // 3 comes out as "3" and becomes "3.0", while 1e20 comes out as "1e+20" and stays, as do
    // infinities and NaN.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString numberText(const nlohmann::json &number)
{
    // Must come first: nlohmann also calls unsigned values integers, and those above the qint64
    // range would come out wrong below.
    if (number.is_number_unsigned())
        return QString::number(number.get<quint64>());
    if (number.is_number_integer())
        return QString::number(number.get<qint64>());
    if (!number.is_number_float())
        return {};
    const double value = number.get<double>();
    // Below 1e15 a whole double is written as plain digits; from there on the shortest form is
    // used, so 2e15 gives "2e+15".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return wholeNumberText(value);
    QString text = shortestDecimalText(value);
    return text;
}

std::optional<double> readDecimal(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // from_chars accepts no leading plus. "+-5" keeps its plus and so fails, instead of being read
    // as -5.
    if (bytes.startsWith('+') && !bytes.startsWith("+-"))
        bytes.remove(0, 1);
    if (bytes.isEmpty())
        return std::nullopt;
    double value = 0;
    const char *end = bytes.constData() + bytes.size();
    const auto result = std::from_chars(bytes.constData(), end, value);
    // from_chars leaves the value untouched when out of range, so the exponent's sign decides:
    // "1e-400" gives 0, "-1e400" negative infinity.
    if (result.ec == std::errc::result_out_of_range && result.ptr == end) {
        // Too large gives an infinity, too small a zero, as the standard readers do.
        const bool negative = bytes.startsWith('-');
        const qsizetype e = std::max(bytes.indexOf('e'), bytes.indexOf('E'));
        if (e >= 0 && e + 1 < bytes.size() && bytes.at(e + 1) == '-')
            return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

} // namespace halvern::ServiceNumbers
