/*
 * Adds up token counts by period and shortens a count for display. One pass over the messages adds
 * each measured one to the overall sums and, depending on its date, to the week and to today.
 */
#include "account/usage/TokenPeriods.h"

#include "model/account/FixedNumberText.h"
#include "platform/json/CheckedNumbers.h"

namespace halvern::TokenPeriods {

namespace {

void add(Sums &sums, const Measured &message)
{
    sums.input = CheckedNumbers::saturatingAdd(sums.input, message.inputTokens.value_or(0));
    sums.output = CheckedNumbers::saturatingAdd(sums.output, message.outputTokens.value_or(0));
}

} // namespace

Periods sum(const std::vector<Measured> &messages, const QDateTime &now, const QTimeZone &zone)
{
    const QDateTime local = now.toTimeZone(zone);
    const QDate today = local.date();
    // If the date seven days back cannot be represented, the week starts at `now` itself.
    QDateTime weekStart = local.addDays(-7);
    if (!weekStart.isValid())
        weekStart = local;
    Periods periods;
    for (const Measured &message : messages) {
        if (!message.inputTokens)
            continue;
        add(periods.all, message);
        if (message.createdAt >= weekStart)
            add(periods.week, message);
        // The week compares instants, today compares calendar dates: at 00:30 a message from 23:50
        // the evening before is in the week but not in today.
        if (message.createdAt.toTimeZone(zone).date() == today)
            add(periods.today, message);
    }
    return periods;
}

QString compact(qint64 count, const QLocale &locale)
{
    // In an English locale 999 stays "999", 1500 gives "1.5K" and 1250000 gives "1.25M".
    if (count < 1000)
        return AccountService::formatFixed(double(count), 0, locale);
    if (count < 1000000)
        return AccountService::formatFixed(double(count) / 1000.0, 1, locale) + QLatin1Char('K');
    return AccountService::formatFixed(double(count) / 1000000.0, 2, locale) + QLatin1Char('M');
}

} // namespace halvern::TokenPeriods
