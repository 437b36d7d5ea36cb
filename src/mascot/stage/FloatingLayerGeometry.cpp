#include "FloatingLayerGeometry.h"

#include <algorithm>

namespace halvern {

FloatingLayerGeometry FloatingLayerGeometry::compute(QSizeF container, double s, double freeX, double dockY)
{
    FloatingLayerGeometry g;
    const double w = container.width();
    const double h = container.height();
    // Room above the box for the sprite that stands out of it.
    g.minY = std::max(0.0, 164.0 * s / 100.0 - s) + 8;
    g.maxY = std::max(g.minY, h - s - 24);
    g.minX = 24;
    g.maxX = std::max(24.0, w - 24 - s);
    // The stored fractions are used as they are, without clamping.
    g.x = g.minX + (g.maxX - g.minX) * freeX;
    g.y = g.minY + (g.maxY - g.minY) * dockY;
    g.leading = w / 2 > g.x + s / 2;
    return g;
}

QPointF FloatingLayerGeometry::offset(double containerWidth, double size) const
{
    return leading ? QPointF(x, y) : QPointF(-(containerWidth - x - size), y);
}

FloatingLayerGeometry::Settled FloatingLayerGeometry::settle(QPointF translation) const
{
    const double newX = std::min(maxX, std::max(minX, x + translation.x()));
    const double newY = std::min(maxY, std::max(minY, y + translation.y()));
    const double spanX = maxX - minX <= 1 ? 1 : maxX - minX;
    const double spanY = std::max(1.0, maxY - minY);
    return {(newX - minX) / spanX, (newY - minY) / spanY};
}

} // namespace halvern
