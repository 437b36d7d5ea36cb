#include "account/gate/GateText.h"

#include <QTextBoundaryFinder>

namespace halvern::GateText {

qsizetype perceivedLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString trimmedFully(const QString &text)
{
    return text.trimmed();
}

} // namespace halvern::GateText
