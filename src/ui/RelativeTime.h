#pragma once

#include <QDateTime>
#include <QString>

namespace halvern {

// `date` relative to `now` in wide units and named forms where the language has them ("now",
// "yesterday", "3 hours ago"), in the language of `languageCode`. The largest whole unit wins.
QString relativeDateText(const QDateTime &date, const QDateTime &now, const QString &languageCode);

} // namespace halvern
