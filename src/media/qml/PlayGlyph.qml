import QtQuick
import QtQuick.Shapes

// A right-pointing play triangle, or two pause bars, drawn in `color`.
Item {
    id: root

    property color color: "white"
    property bool paused: true

    implicitWidth: 16
    implicitHeight: 16

    Shape {
        anchors.fill: parent
        visible: root.paused
        ShapePath {
            strokeWidth: -1
            fillColor: root.color
            startX: root.width * 0.15; startY: 0
            PathLine { x: root.width; y: root.height / 2 }
            PathLine { x: root.width * 0.15; y: root.height }
            PathLine { x: root.width * 0.15; y: 0 }
        }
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
