#pragma once

#include <QDateTime>
#include <QString>

namespace halvern {

// Dates of the media screens in the app language's locale (currentLanguageCode()), in the
// local time zone.

// Date only: year, abbreviated month and day ("Dec 17, 2026" in English).
QString mediaDateText(const QDateTime &date);
// Abbreviated date with a short time ("Dec 17, 2026, 1:32 AM" in English).
QString mediaDateTimeText(const QDateTime &date);

// The same in a given locale ("de", "zh-Hans" …), for tests.
QString mediaDateText(const QDateTime &date, const QString &languageCode);
QString mediaDateTimeText(const QDateTime &date, const QString &languageCode);

} // namespace halvern
