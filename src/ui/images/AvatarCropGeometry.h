#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>

namespace halvern {

// Where a picture lies in the square avatar canvas: at zoom 1 its shorter side spans the canvas;
// the offset moves it from the centre but never far enough to bare a strip of the canvas. Pure
// value: image size in pixels, canvas side in points, zoom within 1...4.
struct AvatarCropGeometry {
    QSize imageSize;
    double canvas = 280;
    double zoom = 1;

    static constexpr double minZoom = 1;
    static constexpr double maxZoom = 4;
    // Within 1...4; a value that is not a number counts as 1.
    static double clampedZoom(double value);

    // Points per pixel at zoom 1, and at the current zoom; 0 without a picture.
    double baseScale() const;
    double displayScale() const;
    // The picture's size on screen, in points.
    QSizeF displaySize() const;
    // How far the offset may go either way, per axis.
    QSizeF offsetBound() const;
    QPointF clampedOffset(QPointF offset) const;
    // The pixels the canvas shows at this offset (clamped first): rounded outward to whole
    // pixels, a hair of float error never adding one, and kept inside the picture.
    QRect cropRect(QPointF offset) const;
};

} // namespace halvern
