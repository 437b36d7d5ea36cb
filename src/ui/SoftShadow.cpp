/*
 * Draws a card's shadow from one small cached tile, cut into nine parts. The setters drop the tile
 * and ask for a redraw; paint() rebuilds it when it is missing or its size no longer fits, with
 * makeTile() turning each pixel's distance from the card into opacity through falloff(). Resizing
 * the item leaves the tile as it is.
 */
#include "ui/SoftShadow.h"

#include <QPainter>
#include <QQuickWindow>

#include <cmath>

namespace halvern {

SoftShadow::SoftShadow(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void SoftShadow::setCardRadius(qreal radius)
{
    if (radius == m_cardRadius)
        return;
    m_cardRadius = radius;
    // paint() compares just the tile's size, and that can stay equal: radius 10 with blur 14 needs
    // the same corner as 12 with 12.
    m_tile = {};
    update();
    emit shapeChanged();
}

void SoftShadow::setBlurRadius(qreal radius)
{
    if (radius == m_blurRadius)
        return;
    m_blurRadius = radius;
    m_tile = {};
    update();
    emit shapeChanged();
}

void SoftShadow::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    m_tile = {};
    update();
    emit shapeChanged();
}

qreal SoftShadow::falloff(qreal distance, qreal blurRadius)
{
    // Without blur the edge is hard, and the division by sigma below is avoided.
    if (blurRadius <= 0)
        return distance <= 0 ? 1 : 0;
    // A blurred edge: half at the edge, all but gone at the blur radius.
    const qreal sigma = blurRadius / 2.5;
    // Gives 0.5 at distance 0 and about 0.006 at the blur radius, which is 2.5 sigma.
    return 0.5 * std::erfc(distance / (sigma * std::sqrt(2.0)));
}

QImage SoftShadow::makeTile(int corner, qreal scale) const
{
    // A card of 1 pixel plus its corners, grown by the blur on each side.
    const int size = 2 * corner + 1;
    QImage tile(size, size, QImage::Format_ARGB32_Premultiplied);
    const qreal blur = m_blurRadius * scale;
    const qreal radius = m_cardRadius * scale;
    // Radius 10 and blur 14 at scale 1 make a corner of 24 and a size of 49, so half is 10.5 and
    // inner 0.5.
    const qreal half = size / 2.0 - blur; // the card's half size
    const qreal inner = std::max<qreal>(0, half - radius);
    for (int y = 0; y < size; ++y) {
        auto *line = reinterpret_cast<QRgb *>(tile.scanLine(y));
        for (int x = 0; x < size; ++x) {
            // Signed distance from the pixel's centre to the rounded card.
            const qreal qx = std::abs(x + 0.5 - size / 2.0) - inner;
            const qreal qy = std::abs(y + 0.5 - size / 2.0) - inner;
            const qreal outside = std::hypot(std::max<qreal>(qx, 0), std::max<qreal>(qy, 0));
            // Outside the inner box the first term counts, inside it the negative second one. In
            // that 49 pixel tile the centre pixel gets -0.5 - 10 = -10.5, well within the card.
            const qreal distance = outside + std::min<qreal>(std::max(qx, qy), 0) - radius;
            const qreal alpha = m_color.alphaF() * falloff(distance, blur);
            line[x] = qPremultiply(qRgba(m_color.red(), m_color.green(), m_color.blue(), qRound(alpha * 255)));
        }
    }
    return tile;
}

void SoftShadow::paint(QPainter *painter)
{
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1;
    const int corner = int(std::ceil((m_cardRadius + m_blurRadius) * scale));
    if (m_tile.isNull() || m_tile.width() != 2 * corner + 1)
        m_tile = makeTile(corner, scale);
    const qreal w = width(), h = height();
    // An item too small for two full corners squeezes them: at a width of 40, a corner of 24
    // becomes 20 and the middle column vanishes.
    const qreal c = std::min({corner / scale, w / 2, h / 2});
    const int t = corner; // the corner in tile pixels
    painter->save();
    // Smoothing could blend corner pixels into the one-pixel strips as they are stretched.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The corners as they are, the edges and the middle stretched from the tile's middle line.
    const QRectF columns[3] = {{0, 0, c, 0}, {c, 0, w - 2 * c, 0}, {w - c, 0, c, 0}};
    const QRectF rows[3] = {{0, 0, 0, c}, {0, c, 0, h - 2 * c}, {0, h - c, 0, c}};
    // Left corner, one middle pixel, right corner: 24 + 1 + 24 covers the tile of 49.
    const QRect sourceColumns[3] = {{0, 0, t, 0}, {t, 0, 1, 0}, {t + 1, 0, t, 0}};
    const QRect sourceRows[3] = {{0, 0, 0, t}, {0, t, 0, 1}, {0, t + 1, 0, t}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF target(columns[column].x(), rows[row].y(), columns[column].width(), rows[row].height());
            const QRect source(sourceColumns[column].x(), sourceRows[row].y(), sourceColumns[column].width(),
                               sourceRows[row].height());
            if (target.width() > 0 && target.height() > 0)
                painter->drawImage(target, m_tile, source);
        }
    }
    painter->restore();
}

} // namespace halvern
