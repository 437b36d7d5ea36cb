#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace halvern::TokenPeriods {

// One measured message: when it was made and the tokens it used (absent counts as 0).
struct Measured {
    QDateTime createdAt;
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
};

struct Sums {
    qint64 input = 0;
    qint64 output = 0;
    friend bool operator==(const Sums &, const Sums &) = default;
};

struct Periods {
    Sums today;
    Sums week;
    Sums all;
    friend bool operator==(const Periods &, const Periods &) = default;
};

// Sums the messages that carry an input count: today is the calendar day of `now` in `zone`;
// the week starts 7 calendar days before `now` at the same clock time (daylight saving
// respected). Neither period has an upper bound, so messages dated later still count.
Periods sum(const std::vector<Measured> &messages, const QDateTime &now, const QTimeZone &zone);

// A token count in short: below 1,000 whole; below a million thousands with one decimal and
// "K"; else millions with two decimals and "M". Locale notation, ties to even.
QString compact(qint64 count, const QLocale &locale);

} // namespace halvern::TokenPeriods
