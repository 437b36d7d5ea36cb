import QtQuick
import QtQuick.Shapes

// A rounded rectangle with 18-point corners except the top corner on the speaker's side, which
// is 5 points; filled, and outlined when `strokeColor` is set.
Item {
    id: root

    property color color: "transparent"
    property color strokeColor: "transparent"
    property real strokeWidth: 0
    // The small corner sits top right for the player's lines, top left otherwise.
    property bool tailRight: false
    property real radius: 18
    property real tailRadius: 5

    readonly property bool outlined: strokeWidth > 0 && strokeColor.a > 0
    // Whole points, so that the three parts of the fill meet without a seam.
    readonly property real cornerRadius: Math.max(0, Math.floor(Math.min(radius, width / 2, height / 2)))
    readonly property real smallCornerRadius: Math.max(0, Math.min(tailRadius, cornerRadius))

    visible: width > 0 && height > 0

    // A fill alone is drawn as three clipped rectangles that do not overlap (the colours are
    // often translucent): a path is filled anew on every repaint it touches, which made each
    // repaint of a long reply's bubble cost more than its text.
    Item {
        visible: !root.outlined
        anchors.fill: parent

        // Everything below the top corners.
        Item {
            y: root.cornerRadius
            width: root.width
            height: root.height - root.cornerRadius
            clip: true
            Rectangle {
                y: -root.cornerRadius
                width: root.width
                height: root.height
                radius: root.cornerRadius
                color: root.color
            }
        }
        // The top strip beside the small corner, ending in a large corner.
        Item {
            x: root.tailRight ? 0 : root.cornerRadius
            width: root.width - root.cornerRadius
            height: root.cornerRadius
            clip: true
            Rectangle {
                x: root.tailRight ? 0 : -root.cornerRadius
                width: root.width
                height: root.height
                radius: root.cornerRadius
                color: root.color
            }
        }
        // The small corner.
        Item {
            x: root.tailRight ? root.width - root.cornerRadius : 0
            width: root.cornerRadius
            height: root.cornerRadius
            clip: true
            Rectangle {
                x: root.tailRight ? root.cornerRadius - width : 0
                width: root.cornerRadius * 2
                height: root.cornerRadius * 2
                radius: root.smallCornerRadius
                color: root.color
            }
        }
    }

    Loader {
        active: root.outlined
        anchors.fill: parent
        sourceComponent: Shape {
            readonly property string outline: {
                const w = width, h = height
                const tl = root.tailRight ? root.cornerRadius : root.smallCornerRadius
                const tr = root.tailRight ? root.smallCornerRadius : root.cornerRadius
                const br = root.cornerRadius, bl = root.cornerRadius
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
