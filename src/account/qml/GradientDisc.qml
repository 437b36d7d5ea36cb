import QtQuick
import QtQuick.Shapes

// A disc filled with a gradient from its top-leading to its bottom-trailing corner.
Shape {
    id: disc
    property color from
    property color to
    ShapePath {
        strokeWidth: -1
        fillGradient: LinearGradient {
            x1: 0; y1: 0
            x2: disc.width; y2: disc.height
            GradientStop { position: 0; color: disc.from }
            GradientStop { position: 1; color: disc.to }
        }
        PathAngleArc {
            centerX: disc.width / 2
            centerY: disc.height / 2
            radiusX: disc.width / 2
            radiusY: disc.height / 2
            startAngle: 0
            sweepAngle: 360
        }
    }
}
