import QtQuick
import QtQuick.Shapes

// A speech bubble: a rounded rectangle with 18-point corners except the one on the speaker's side
// at the top or the bottom (the tail), which is 5 points; filled, and outlined when `strokeColor`
// is set. Nothing is drawn without a fill or an outline.
Item {
    id: root

    property color color: "transparent"
    property color strokeColor: "transparent"
    property real strokeWidth: 0
    // The tail sits on the right (the user's side) or the left, at the top or the bottom.
    property bool tailRight: false
    property bool tailAtTop: false
    property real radius: 18
    property real tailRadius: 5
    // What the bubble stands on. A see-through fill is mixed with it beforehand, so that a plain
    // bubble is two overlapping rounded rectangles. A path is filled anew on every repaint that
    // touches it, which a streamed reply asks for on every new line, and the software renderer
    // draws a path shape unclipped when a scrolling list clips it away whole.
    property color backdrop: "transparent"

    readonly property bool outlined: strokeColor.a > 0 && strokeWidth > 0
    readonly property bool solid: color.a >= 1 || backdrop.a >= 1
    readonly property bool drawsPath: outlined || !solid
    readonly property color solidFill: color.a >= 1 ? color : Qt.tint(backdrop, color)
    readonly property real cornerRadius: clamped(radius)
    readonly property real smallCornerRadius: clamped(tailRadius)

    function clamped(r) {
        return Math.max(0, Math.min(r, width / 2, height / 2))
    }

    visible: width > 0 && height > 0 && (color.a > 0 || outlined)

    Rectangle {
        visible: !root.drawsPath
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.solidFill
    }
    // The small corner: a square as large as the big corners, showing the corner of a rectangle
    // rounded by the small radius; the rest of that rectangle lies outside the square.
    Item {
        visible: !root.drawsPath
        x: root.tailRight ? root.width - width : 0
        y: root.tailAtTop ? 0 : root.height - height
        width: root.cornerRadius
        height: root.cornerRadius
        clip: true
        Rectangle {
            x: root.tailRight ? parent.width - width : 0
            y: root.tailAtTop ? 0 : parent.height - height
            width: parent.width * 2
            height: parent.height * 2
            radius: root.smallCornerRadius
            color: root.solidFill
        }
    }

    Loader {
        active: root.drawsPath
        anchors.fill: parent
        sourceComponent: Shape {
            readonly property string outline: {
                const w = width, h = height
                const big = root.cornerRadius, small = root.smallCornerRadius
                const tl = root.tailAtTop && !root.tailRight ? small : big
                const tr = root.tailAtTop && root.tailRight ? small : big
                const br = !root.tailAtTop && root.tailRight ? small : big
                const bl = !root.tailAtTop && !root.tailRight ? small : big
                return "M " + tl + " 0 H " + (w - tr) + " A " + tr + " " + tr + " 0 0 1 " + w + " " + tr
                    + " V " + (h - br) + " A " + br + " " + br + " 0 0 1 " + (w - br) + " " + h
                    + " H " + bl + " A " + bl + " " + bl + " 0 0 1 0 " + (h - bl)
                    + " V " + tl + " A " + tl + " " + tl + " 0 0 1 " + tl + " 0 Z"
            }
            ShapePath {
                fillColor: root.color
                strokeColor: root.strokeColor
                strokeWidth: root.strokeWidth
                PathSvg { path: outline }
            }
        }
    }
}
