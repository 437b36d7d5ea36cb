import QtQuick
import Halvern.Ui

// The capsule every story notice sits in: a centred stack of lines, a faint border and a soft
// shadow. Read as one element.
Item {
    id: root

    default property alias lines: stack.data
    property string accessibleText

    implicitWidth: stack.implicitWidth + 28
    implicitHeight: stack.implicitHeight + 16
    Accessible.role: Accessible.StaticText
    Accessible.name: accessibleText

    Rectangle {
        // The shadow: black at 8 %, 2 points down.
        x: 0
        y: 2
        width: parent.width
        height: parent.height
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.08)
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.surface
        border.width: 1
        border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
    }
    Column {
        id: stack
        anchors.centerIn: parent
        spacing: 3
    }
}
