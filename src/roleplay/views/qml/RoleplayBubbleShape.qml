import QtQuick
import QtQuick.Shapes

// A rounded rectangle with 18-point corners except the top corner on the speaker's side, which
// is 5 points; filled, and outlined when `strokeColor` is set.
Shape {
    id: root

    property color color: "transparent"
    property color strokeColor: "transparent"
    property real strokeWidth: 0
    // The small corner sits top right for the player's lines, top left otherwise.
    property bool tailRight: false
    property real radius: 18
    property real tailRadius: 5

    readonly property string outline: {
        const w = width, h = height
        const clamp = r => Math.max(0, Math.min(r, w / 2, h / 2))
        const tl = clamp(tailRight ? radius : tailRadius), tr = clamp(tailRight ? tailRadius : radius)
        const br = clamp(radius), bl = clamp(radius)
        return "M " + tl + " 0 H " + (w - tr) + " A " + tr + " " + tr + " 0 0 1 " + w + " " + tr
            + " V " + (h - br) + " A " + br + " " + br + " 0 0 1 " + (w - br) + " " + h
            + " H " + bl + " A " + bl + " " + bl + " 0 0 1 0 " + (h - bl)
            + " V " + tl + " A " + tl + " " + tl + " 0 0 1 " + tl + " 0 Z"
    }

    visible: width > 0 && height > 0

    ShapePath {
        fillColor: root.color
        strokeColor: root.strokeColor
        strokeWidth: root.strokeWidth
        PathSvg { path: root.outline }
    }
}
