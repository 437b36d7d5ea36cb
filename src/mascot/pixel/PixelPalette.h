#pragma once

#include <QChar>
#include <QColor>
#include <QHash>
#include <QList>
#include <QRect>
#include <QStringList>

namespace halvern {

// The mascot's 13 colours by letter (upper case only; any other character is transparent).
// One table, built once; read from any thread afterwards.
const QHash<QChar, QColor> &pixelPalette();
// The letters in their declared order.
QString pixelPaletteLetters();

struct PixelCell {
    QRect rect;
    QColor color;
};

// The filled cells of letter-grid rows drawn on a w x h canvas: square pixels of min(w, h) /
// rows, centred, both edges of every pixel rounded to whole points (halves away from zero) so
// neighbours share edges. Empty rows give nothing.
QList<PixelCell> pixelCells(const QStringList &rows, qreal width, qreal height);

} // namespace halvern
