import QtQuick
import QtQuick.Controls
import Halvern.Ui

// An "info.circle" button that opens a popover with a title and lines. The tappable area
// reaches 13 points beyond the icon while the layout keeps the icon's size.
Item {
    id: button
    property string title
    property var lines: []
    property string accessibilityLabel
    property bool isPresented: false
    implicitWidth: icon.implicitWidth
    implicitHeight: icon.implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: accessibilityLabel

    Icon {
        id: icon
        anchors.centerIn: parent
        symbol: "info.circle"
        color: Theme.secondaryText
    }
    MouseArea {
        anchors.fill: parent
        anchors.margins: -13
        cursorShape: Qt.PointingHandCursor
        onClicked: button.isPresented = true
    }
    Popup {
        y: button.height + 6
        x: -width / 2 + button.width / 2
        padding: 0
        visible: button.isPresented
        onClosed: button.isPresented = false
        background: Rectangle {
            color: Theme.background
            radius: 10
            border.color: Theme.separator
        }
        contentItem: InfoPopoverContent {
            title: button.title
            lines: button.lines
        }
    }
}
