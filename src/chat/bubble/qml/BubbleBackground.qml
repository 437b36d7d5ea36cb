import QtQuick
import QtQuick.Shapes

// A filled rounded rectangle whose corners have radius 18 except one bottom corner of 5: the
// corner that points at the speaker (bottom right for the user, bottom left otherwise).
Shape {
    id: root

    property color color: "transparent"
    property bool tailRight: false
    property real radius: 18
    property real tailRadius: 5

    readonly property string outline: {
        const w = width, h = height
        const clamp = r => Math.max(0, Math.min(r, w / 2, h / 2))
        const tl = clamp(radius), tr = clamp(radius)
        const br = clamp(tailRight ? tailRadius : radius), bl = clamp(tailRight ? radius : tailRadius)
        return "M " + tl + " 0 H " + (w - tr) + " A " + tr + " " + tr + " 0 0 1 " + w + " " + tr
            + " V " + (h - br) + " A " + br + " " + br + " 0 0 1 " + (w - br) + " " + h
            + " H " + bl + " A " + bl + " " + bl + " 0 0 1 0 " + (h - bl)
            + " V " + tl + " A " + tl + " " + tl + " 0 0 1 " + tl + " 0 Z"
    }

    visible: color.a > 0 && width > 0 && height > 0

    ShapePath {
        fillColor: root.color
        strokeColor: "transparent"
        strokeWidth: 0
        PathSvg { path: root.outline }
    }
}
