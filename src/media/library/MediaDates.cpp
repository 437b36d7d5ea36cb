/*
 * Turns a timestamp into short local text through ICU, given a language and a skeleton naming the
 * wanted fields. The public overloads choose the skeleton and, where none is passed, the current
 * language; all of them end in format(). That function borrows a cached formatter from
 * formatterFor() and falls back to QLocale when ICU cannot supply one.
 */
#include "media/library/MediaDates.h"

#include "platform/i18n/Localization.h"

#include <QHash>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace halvern {

namespace {

// Building a formatter is far dearer than formatting, and the library formats a date per tile;
// one formatter per thread, language and pattern is kept.
icu::DateFormat *formatterFor(const QString &languageCode, const char *skeleton)
{
    // One map per thread, so no lock is needed although a formatter changes its own state while it
    // formats.
    thread_local QHash<QString, std::shared_ptr<icu::DateFormat>> formatters;
    const QString key = languageCode + QLatin1Char('|') + QLatin1String(skeleton);
    auto it = formatters.constFind(key);
    if (it != formatters.constEnd())
        return it->get();
    QString localeName = languageCode;
    localeName.replace(QLatin1Char('-'), QLatin1Char('_'));
    const icu::Locale locale(localeName.toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    std::shared_ptr<icu::DateFormat> formatter;
    if (U_SUCCESS(status)) {
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
        if (U_SUCCESS(status)) {
            auto simple = std::make_shared<icu::SimpleDateFormat>(pattern, locale, status);
            if (U_SUCCESS(status))
                formatter = simple;
        }
    }
    // A failure is stored too, as null, so later calls go straight to the fallback. The map owns
    // the formatter; callers must not delete it.
    formatters.insert(key, formatter);
    return formatter.get();
}

QString format(const QDateTime &date, const QString &languageCode, const char *skeleton)
{
    if (!date.isValid())
        return {};
    icu::DateFormat *formatter = formatterFor(languageCode, skeleton);
    if (!formatter)
        return QLocale(languageCode).toString(date.toLocalTime(), QLocale::ShortFormat);
    icu::UnicodeString out;
    formatter->format(UDate(date.toMSecsSinceEpoch()), out);
    // Both string types hold UTF-16, so the units are copied as they are; the length is passed
    // because the buffer need not end in a zero.
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

} // namespace

QString mediaDateText(const QDateTime &date, const QString &languageCode)
{
    return format(date, languageCode, "yMMMd");
}

QString mediaDateTimeText(const QDateTime &date, const QString &languageCode)
{
    // The "j" lets the locale choose between a 12-hour and a 24-hour clock.
    return format(date, languageCode, "yMMMdjmm");
}

QString mediaDateText(const QDateTime &date)
{
    return mediaDateText(date, currentLanguageCode());
}

QString mediaDateTimeText(const QDateTime &date)
{
    return mediaDateTimeText(date, currentLanguageCode());
}

} // namespace halvern
