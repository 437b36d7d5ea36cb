import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Halvern.Chat
import Halvern.Ui

// The ring of done items and the line about where the agent stands.
RowLayout {
    id: header
    property MacCodePanel panel
    readonly property bool done: panel.todoProgress >= 1
    spacing: 12

    Item {
        id: ring
        Layout.preferredWidth: 36
        Layout.preferredHeight: 36
        property real shown: header.panel.todoProgress
        Behavior on shown { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)
                strokeWidth: 4
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                PathAngleArc { centerX: 18; centerY: 18; radiusX: 16; radiusY: 16; startAngle: 0; sweepAngle: 360 }
            }
            ShapePath {
                strokeColor: header.done ? "#34C759" : Theme.accent
                strokeWidth: 4
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc { centerX: 18; centerY: 18; radiusX: 16; radiusY: 16; startAngle: -90; sweepAngle: 360 * ring.shown }
            }
        }
        Icon {
            visible: header.done
            anchors.centerIn: parent
            width: 12
            height: 12
            symbol: "checkmark"
            color: "#34C759"
        }
        Text {
            objectName: "todoPercent"
            visible: !header.done
            anchors.centerIn: parent
            text: header.panel.todoPercent + "%"
            color: Theme.secondaryText
            font.pixelSize: 9
            font.weight: Font.DemiBold
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        readonly property bool hasCurrent: !header.done && header.panel.currentTodo !== ""
        Text {
            objectName: "todoStatus"
            Layout.fillWidth: true
            text: { Tr.revision; return header.panel.todoStatusText }
            color: parent.hasCurrent ? Theme.secondaryText : Theme.text
            font.pixelSize: parent.hasCurrent ? 11 : 13
            font.weight: parent.hasCurrent ? Font.Normal : Font.DemiBold
        }
        Text {
            visible: parent.hasCurrent
            Layout.fillWidth: true
            text: header.panel.currentTodo
            color: Theme.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
