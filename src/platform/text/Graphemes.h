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

// The longest prefix of `text` made of whole user-perceived characters that takes at most
// `bytes` bytes in UTF-8 (a file name's limit is in bytes).
inline QString graphemesWithinUtf8Bytes(const QString &text, qsizetype bytes)
{
    if (text.toUtf8().size() <= bytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    qsizetype used = 0;
    for (qsizetype next = finder.toNextBoundary(); next >= 0; next = finder.toNextBoundary()) {
        used += QStringView(text).sliced(end, next - end).toUtf8().size();
        if (used > bytes)
            break;
        end = next;
    }
    return text.left(end);
}

} // namespace halvern
