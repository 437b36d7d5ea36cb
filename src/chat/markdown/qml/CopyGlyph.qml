import QtQuick
import Halvern.Chat
import QtQuick.Shapes

// The copy button's symbol: two stacked pages, or a check mark once copied.
Item {
    id: root

    property bool checked: false
    property color color: palette.windowText

    implicitWidth: 13
    implicitHeight: 13

    Item {
        anchors.fill: parent
        visible: !root.checked

        Rectangle {
            x: 0; y: 0
            width: 9; height: 10
            radius: 2
            color: "transparent"
            border.width: 1.2
            border.color: root.color
        }
        Rectangle {
            x: 4; y: 3
            width: 9; height: 10
            radius: 2
            color: palette.window
            border.width: 1.2
            border.color: root.color
        }
    }

    // The check mark is made only while it shows: most code blocks are never copied.
    Loader {
        anchors.fill: parent
        active: root.checked
        sourceComponent: Shape {
            ShapePath {
                strokeColor: root.color
                strokeWidth: 1.6
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: 1.5; startY: 7
                PathLine { x: 5; y: 10.5 }
                PathLine { x: 11.5; y: 2.5 }
            }
        }
    }
}
