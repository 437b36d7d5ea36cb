#pragma once

#include <QPointF>
#include <QSizeF>

namespace halvern {

// Where the floating mascot sits in a W x H container: its stored place is a fraction of the
// free range between the limits, and its side is the half of the window its centre lies in.
struct FloatingLayerGeometry {
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    double x = 0, y = 0;
    bool leading = true;

    static FloatingLayerGeometry compute(QSizeF container, double size, double freeX, double dockY);

    // The offset from the aligned corner: (x, y) from the top-leading corner on the leading
    // side, (−(W − x − s), y) from the top-trailing corner on the trailing side.
    QPointF offset(double containerWidth, double size) const;

    struct Settled {
        double freeX, dockY;
    };
    // The fractions after a drag by `translation` ends: clamped to the limits.
    Settled settle(QPointF translation) const;
};

} // namespace halvern
