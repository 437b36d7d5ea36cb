#pragma once

#include <QLocale>
#include <QString>

namespace halvern::AccountService {

// `value` in `locale`'s notation with grouping and exactly `fractionDigits` (0, 1, 2 or 4)
// decimals, rounded half to even: the number formatting every quota and token figure shares
// (defined beside QuotaDisplay::format, whose formatters it uses).
QString formatFixed(double value, int fractionDigits, const QLocale &locale);

} // namespace halvern::AccountService
