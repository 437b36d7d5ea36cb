#pragma once

#include <QString>
#include <QTextBoundaryFinder>

namespace halvern {

// The first `count` user-perceived characters (extended grapheme clusters) of `text`; the whole
// text when it has no more. A cut never splits an emoji or a letter from its accents.
inline QString firstGraphemes(const QString &text, qsizetype count)
{
    // A character is at least one UTF-16 unit, so a short text needs no walk.
    if (text.size() <= count)
        return text;
    if (count <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    qsizetype end = 0;
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++taken;
    }
    return text.left(end);
}

} // namespace halvern
