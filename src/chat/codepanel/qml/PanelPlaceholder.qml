import QtQuick
import QtQuick.Shapes
import Halvern.Ui

// An empty section: its text in a dashed rounded frame, without fill.
Item {
    id: root
    property string textKey

    implicitHeight: label.implicitHeight + 24

    Shape {
        id: frame
        readonly property real r: 10
        readonly property real w: root.width - 1
        readonly property real h: root.height - 1
        x: 0.5
        y: 0.5
        ShapePath {
            strokeColor: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)
            strokeWidth: 1
            strokeStyle: ShapePath.DashLine
            dashPattern: [4, 3]
            fillColor: "transparent"
            startX: 10; startY: 0
            PathLine { x: frame.w - 10; y: 0 }
            PathArc { x: frame.w; y: 10; radiusX: 10; radiusY: 10 }
            PathLine { x: frame.w; y: frame.h - 10 }
            PathArc { x: frame.w - 10; y: frame.h; radiusX: 10; radiusY: 10 }
            PathLine { x: 10; y: frame.h }
            PathArc { x: 0; y: frame.h - 10; radiusX: 10; radiusY: 10 }
            PathLine { x: 0; y: 10 }
            PathArc { x: 10; y: 0; radiusX: 10; radiusY: 10 }
        }
    }
    Text {
        id: label
        x: 12
        y: 12
        width: root.width - 24
        wrapMode: Text.Wrap
        text: Tr.t(root.textKey, Tr.revision)
        color: Theme.secondaryText
        font.pixelSize: 11
    }
}
