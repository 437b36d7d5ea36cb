import QtQuick
import Halvern.Ui

// A right-pointing play triangle, or two pause bars, drawn in `color`. The triangle is the icon
// table's symbol: a filled path of a shape item drew nothing in the real window's renderer.
Item {
    id: root

    property color color: "white"
    property bool paused: true

    implicitWidth: 16
    implicitHeight: 16

    Icon {
        objectName: "playSymbol"
        anchors.centerIn: parent
        // The symbol's drawing keeps a margin inside its box; the box is grown to make up for it.
        width: Math.max(root.width, root.height) * 1.5
        height: width
        visible: root.paused
        symbol: "play.fill"
        color: root.color
    }
    Row {
        anchors.centerIn: parent
        visible: !root.paused
        spacing: root.width * 0.2
        Repeater {
            model: 2
            Rectangle { width: root.width * 0.3; height: root.height; radius: 1.5; color: root.color }
        }
    }
}
