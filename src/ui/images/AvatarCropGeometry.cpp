/*
 * Turns an image size, a zoom and an offset into the rectangle of source pixels that the square
 * canvas shows. The scale in points per pixel comes first; it gives the displayed size, which in
 * turn limits the offset, and the clamped offset is divided by the scale to get back to pixels.
 * Nothing is cached, so results follow the public fields as they stand at the call.
 */
#include "AvatarCropGeometry.h"

#include <algorithm>
#include <cmath>

namespace halvern {

namespace {

// Values this close to a whole number are that number: 280 / 0.28 is 1000.0000000000001 in
// doubles, which must not round outward to 1001.
double snapped(double value)
{
    const double whole = std::round(value);
    return std::abs(value - whole) < 1e-6 ? whole : value;
}

} // namespace

double AvatarCropGeometry::clampedZoom(double value)
{
    // std::clamp would hand a NaN straight back, since comparisons with it are false.
    if (std::isnan(value))
        return minZoom;
    return std::clamp(value, minZoom, maxZoom);
}

double AvatarCropGeometry::baseScale() const
{
    const int shorter = std::min(imageSize.width(), imageSize.height());
    return shorter > 0 ? canvas / shorter : 0;
}

double AvatarCropGeometry::displayScale() const
{
    return baseScale() * zoom;
}

QSizeF AvatarCropGeometry::displaySize() const
{
    const double scale = displayScale();
    return QSizeF(imageSize.width() * scale, imageSize.height() * scale);
}

QSizeF AvatarCropGeometry::offsetBound() const
{
    const QSizeF shown = displaySize();
    // A 2000 × 1000 picture at zoom 1 shows as 560 × 280, so x may go 140 either way and y not at
    // all.
    return QSizeF(std::max(0.0, (shown.width() - canvas) / 2), std::max(0.0, (shown.height() - canvas) / 2));
}

QPointF AvatarCropGeometry::clampedOffset(QPointF offset) const
{
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return QPointF();
    const QSizeF bound = offsetBound();
    const auto clamp = [](double value, double limit) { return std::isnan(value) ? 0.0 : std::clamp(value, -limit, limit); };
    return QPointF(clamp(offset.x(), bound.width()), clamp(offset.y(), bound.height()));
}

QRect AvatarCropGeometry::cropRect(QPointF offset) const
{
    const double scale = displayScale();
    if (scale <= 0)
        return QRect();
    const QPointF shift = clampedOffset(offset);
    const double side = canvas / scale;
    // Moving the picture right uncovers pixels further left, hence the minus: for 2000 × 1000 at x
    // offset 140, 1000 - 500 - 500 = 0.
    const double x = imageSize.width() / 2.0 - shift.x() / scale - side / 2;
    const double y = imageSize.height() / 2.0 - shift.y() / scale - side / 2;
    const int left = int(std::floor(snapped(x)));
    const int top = int(std::floor(snapped(y)));
    const int right = int(std::ceil(snapped(x + side)));
    const int bottom = int(std::ceil(snapped(y + side)));
    // QRect's corners are inclusive, hence the - 1.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(QRect(QPoint(0, 0), imageSize));
}

} // namespace halvern
