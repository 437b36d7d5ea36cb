/*
 * Turns the distance between two moments into a phrase by choosing a unit and a signed count, then
 * letting ICU word it.
 */
#include "RelativeTime.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace halvern {

QString relativeDateText(const QDateTime &date, const QDateTime &now, const QString &languageCode)
{
    const qint64 seconds = date.secsTo(now);
    const qint64 magnitude = std::llabs(seconds);
    struct Step {
        qint64 length;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {
        {365LL * 86400, UDAT_REL_UNIT_YEAR}, {30LL * 86400, UDAT_REL_UNIT_MONTH}, {7LL * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
        {1, UDAT_REL_UNIT_SECOND},
    };
    Step chosen{1, UDAT_REL_UNIT_SECOND};
    // Steps run from longest to shortest, so the first that fits is the largest. 10800 seconds
    // give 3 hours and an offset of -3; 45 days give one month, as the division drops the
    // remainder. A difference of 0 fits no step and stays in seconds.
    for (const Step &step : steps) {
        if (magnitude >= step.length) {
            chosen = step;
            break;
        }
    }
    // Past dates are negative offsets.
    const double offset = -double(seconds / chosen.length);

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(languageCode.toStdString(), status);
    // ICU calls do nothing when handed a failed status, so a bad language tag must not carry over
    // into the formatter.
    status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return date.toString(Qt::ISODate);
    icu::UnicodeString text;
    formatter.format(offset, chosen.unit, text, status);
    if (U_FAILURE(status))
        return date.toString(Qt::ISODate);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace halvern
