/*
 * Turns rows of letters into coloured rectangles on whole coordinates. The colour table feeds both
 * the lookup hash and the ordered letter list, so a new colour needs only a new entry there.
 */
#include "PixelPalette.h"

#include <cmath>

namespace halvern {

namespace {
struct Entry {
    char letter;
    int r, g, b;
};
constexpr Entry kEntries[] = {
    {'K', 58, 20, 16},   {'R', 232, 70, 54},   {'L', 255, 122, 92},  {'D', 176, 40, 32},  {'G', 255, 194, 51},
    {'O', 255, 138, 42}, {'Y', 255, 232, 130}, {'W', 255, 255, 255}, {'C', 255, 213, 138}, {'B', 255, 176, 32},
    {'T', 90, 170, 240}, {'P', 255, 105, 150}, {'S', 150, 150, 160},
};

int roundAway(qreal v)
{
    return int(std::round(v)); // std::round rounds halves away from zero
}
} // namespace

const QHash<QChar, QColor> &pixelPalette()
{
    // Built on first use under the language's guard for local statics, and const afterwards.
    static const QHash<QChar, QColor> palette = [] {
        QHash<QChar, QColor> map;
        for (const Entry &e : kEntries)
            map.insert(QChar::fromLatin1(e.letter), QColor::fromRgb(e.r, e.g, e.b));
        return map;
    }();
    return palette;
}

QString pixelPaletteLetters()
{
    QString letters;
    // Read from the table because QHash has no dependable order.
    for (const Entry &e : kEntries)
        letters += QChar::fromLatin1(e.letter);
    return letters;
}

QList<PixelCell> pixelCells(const QStringList &rows, qreal width, qreal height)
{
    QList<PixelCell> cells;
    if (rows.isEmpty())
        return cells;
    const qreal m = qMin(width, height);
    // The row count alone sets the pixel size, for columns too: 5 rows on a 20 x 10 canvas give m
    // = 10, p = 2, x0 = 5 and y0 = 0.
    const qreal p = m / rows.size();
    const qreal x0 = (width - m) / 2;
    const qreal y0 = (height - m) / 2;
    const auto &palette = pixelPalette();
    for (int r = 0; r < rows.size(); ++r) {
        const int top = roundAway(r * p + y0);
        // The height is the difference of two rounded edges, not a rounded p, so no gaps or
        // overlaps arise: 3 rows over 10 points have edges 0, 3, 7, 10 and heights 3, 4, 3.
        const int h = roundAway((r + 1) * p + y0) - top;
        // Whole characters, not UTF-16 units.
        const QList<uint> chars = rows[r].toUcs4();
        for (int i = 0; i < chars.size(); ++i) {
            const char32_t c = chars[i];
            // Such a character does not fit a QChar; cut to 16 bits, 0x1004B would pass for 'K'.
            // Skipped characters still take up their column.
            if (c > 0xFFFF)
                continue;
            const auto it = palette.constFind(QChar(char16_t(c)));
            if (it == palette.constEnd())
                continue;
            const int left = roundAway(i * p + x0);
            const int w = roundAway((i + 1) * p + x0) - left;
            cells.append({QRect(left, top, w, h), *it});
        }
    }
    return cells;
}

} // namespace halvern
