/*
 * Text helpers for the gate's form, which count, trim and split text.
 */
#include "account/gate/GateText.h"

#include "platform/i18n/Localization.h"

#include <QTextBoundaryFinder>

namespace halvern::GateText {

qsizetype perceivedLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each call moves to the end of one character and gives -1 past the last, so empty text counts
    // 0.
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString trimmedFully(const QString &text)
{
    return text.trimmed();
}

QStringList localizedLines(const QString &key)
{
    return localized(key).split(u'\n', Qt::KeepEmptyParts);
}

} // namespace halvern::GateText
