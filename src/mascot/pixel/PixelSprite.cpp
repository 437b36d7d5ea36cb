/*
 * Paints the letter grid by recomputing its cells from the current item size at each paint; a
 * changed grid schedules a repaint.
 */
#include "PixelSprite.h"

#include "PixelPalette.h"

#include <QPainter>

namespace halvern {

PixelSprite::PixelSprite(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Transparent cells are never filled, so what lies behind must show through.
    setOpaquePainting(false);
    setAntialiasing(false);
}

void PixelSprite::setRows(const QStringList &rows)
{
    if (m_rows == rows)
        return;
    m_rows = rows;
    emit rowsChanged();
    update();
}

void PixelSprite::paint(QPainter *painter)
{
    for (const PixelCell &cell : pixelCells(m_rows, width(), height()))
        painter->fillRect(cell.rect, cell.color);
}

} // namespace halvern
