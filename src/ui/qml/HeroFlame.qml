import QtQuick
import QtQuick.Shapes

// The brand flame: a pointed tip with curved flanks over a circular base. The base may reach
// below the item when it is wider than 0.64 of its height.
Shape {
    id: flame
    property color color: "white"

    ShapePath {
        fillColor: flame.color
        strokeColor: "transparent"
        startX: 0.5 * flame.width
        startY: 0
        PathCubic {
            x: flame.width; y: 0.68 * flame.height
            control1X: 0.62 * flame.width; control1Y: 0.24 * flame.height
            control2X: flame.width; control2Y: 0.38 * flame.height
        }
        PathArc {
            x: 0; y: 0.68 * flame.height
            radiusX: 0.5 * flame.width; radiusY: 0.5 * flame.width
            direction: PathArc.Clockwise
        }
        PathCubic {
            x: 0.5 * flame.width; y: 0
            control1X: 0; control1Y: 0.38 * flame.height
            control2X: 0.38 * flame.width; control2Y: 0.24 * flame.height
        }
    }
}
