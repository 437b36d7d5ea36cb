#include "model/account/QuotaDisplay.h"

#include "model/account/FixedNumberText.h"

#include <unicode/numberformatter.h>

#include <cmath>
#include <limits>

namespace halvern::AccountService {

namespace {

using icu::number::LocalizedNumberFormatter;
using icu::number::NumberFormatter;
using icu::number::Precision;

// ICU's formatters for one locale, made once per thread and locale: building them is far dearer
// than formatting, and a list of priced replies formats many amounts in a row.
struct Formatters {
    QString localeName;
    LocalizedNumberFormatter whole;
    LocalizedNumberFormatter oneDecimal;
    LocalizedNumberFormatter twoDecimals;
    LocalizedNumberFormatter fourDecimals;
};

const Formatters &formattersFor(const QLocale &locale)
{
    thread_local Formatters cached;
    const QString name = locale.name();
    if (cached.localeName != name) {
        const icu::Locale icuLocale(name.toLatin1().constData());
        // Grouping follows the locale; decimals round half to even, as the platform's formatter does.
        const auto base = NumberFormatter::withLocale(icuLocale).roundingMode(UNUM_ROUND_HALFEVEN);
        cached.whole = base.precision(Precision::integer());
        cached.oneDecimal = base.precision(Precision::fixedFraction(1));
        cached.twoDecimals = base.precision(Precision::fixedFraction(2));
        cached.fourDecimals = base.precision(Precision::fixedFraction(4));
        cached.localeName = name;
    }
    return cached;
}

QString text(const LocalizedNumberFormatter &formatter, double value)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString out = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status))
        return QString::number(value, 'f', 2);
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

QString text(const LocalizedNumberFormatter &formatter, qint64 value)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString out = formatter.formatInt(value, status).toString(status);
    if (U_FAILURE(status))
        return QString::number(value);
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

double positiveOr(double value, double fallback)
{
    return std::isfinite(value) && value > 0 ? value : fallback;
}

} // namespace

QuotaDisplay QuotaDisplay::make(bool isCoin, double coinRate, double quotaPerUnit)
{
    QuotaDisplay display;
    display.isCoin = isCoin;
    display.coinRate = positiveOr(coinRate, standardCoinRate);
    display.quotaPerUnit = positiveOr(quotaPerUnit, standardQuotaPerUnit);
    return display;
}

QString formatFixed(double value, int fractionDigits, const QLocale &locale)
{
    const Formatters &formatters = formattersFor(locale);
    switch (fractionDigits) {
    case 0:
        return text(formatters.whole, value);
    case 1:
        return text(formatters.oneDecimal, value);
    case 4:
        return text(formatters.fourDecimals, value);
    default:
        return text(formatters.twoDecimals, value);
    }
}

QString QuotaDisplay::format(qint64 quota) const
{
    return format(quota, QLocale::system());
}

QString QuotaDisplay::format(qint64 quota, const QLocale &locale) const
{
    const Formatters &formatters = formattersFor(locale);
    const double dollars = double(quota) / quotaPerUnit;
    if (!isCoin)
        return QLatin1Char('$') + text(dollars < 1 ? formatters.fourDecimals : formatters.twoDecimals, dollars);
    if (const std::optional<qint64> whole = wholeCoins(quota))
        return text(formatters.whole, *whole);
    return text(formatters.twoDecimals, coinRate * dollars);
}

std::optional<qint64> QuotaDisplay::wholeCoins(qint64 quota) const
{
    if (!isCoin)
        return std::nullopt;
    const double coins = coinRate * (double(quota) / quotaPerUnit);
    // The threshold looks at the unrounded value: 99.998 coins still shows as 100.00.
    if (!(coins >= 100))
        return std::nullopt;
    // Halves away from zero; an amount beyond the integer range (only with an absurd coin rate)
    // shows as the largest one rather than overflowing.
    const double rounded = std::round(coins);
    constexpr double limit = 9223372036854775807.0; // 2^63 as a double
    return rounded >= limit ? std::numeric_limits<qint64>::max() : qint64(rounded);
}

} // namespace halvern::AccountService
