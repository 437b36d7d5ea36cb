import QtQuick
import Halvern.Ui

// A filled rounded rectangle whose corners have radius 18 except one bottom corner of 5: the
// corner that points at the speaker (bottom right for the user, bottom left otherwise). Drawn as
// two plain rectangles in the one opaque colour the fill makes over the chat's background: a
// path shape is drawn by the software renderer even where a scrolling list clips it away whole
// (over the toolbar, for a bubble just above the list's view), and translucent pieces would
// show where they overlap.
Item {
    id: root

    property color color: "transparent"
    // What the bubble stands on: the fill is laid over it.
    property color backdrop: Theme.background
    property bool tailRight: false
    property real radius: 18
    property real tailRadius: 5

    readonly property real cornerRadius: Math.max(0, Math.min(radius, width / 2, height / 2))
    readonly property color flatColor: Qt.tint(backdrop, color)

    visible: color.a > 0 && width > 0 && height > 0

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.flatColor
    }
    // The tail: the square of the corner it replaces, rounded by the tail's radius there.
    Rectangle {
        width: root.cornerRadius
        height: root.cornerRadius
        x: root.tailRight ? root.width - width : 0
        y: root.height - height
        radius: Math.min(root.tailRadius, root.cornerRadius)
        color: root.flatColor
    }
}
