import QtQuick
import Halvern.Ui

// One conversation of the chat list: its title and a one-line preview of its latest message.
// The list makes one for every row it shows, at launch too, so it is kept to plain items: two
// texts, a background drawn only while the row is selected or under the pointer, and one mouse
// area. Its context menu is the list's, shared by all rows (see `menuRequested`).
Item {
    id: row
    property string title
    property string preview
    property bool selected: false
    readonly property bool hovered: pointer.containsMouse
    signal clicked()
    // A right click: the list opens its one menu for this row.
    signal menuRequested()

    implicitHeight: 6 + titleText.implicitHeight + 2 + previewText.implicitHeight + 6
    Accessible.role: Accessible.ListItem
    Accessible.name: title
    Accessible.description: preview
    Accessible.selected: selected
    Accessible.onPressAction: row.clicked()

    SidebarRowFill {
        x: 8
        width: parent.width - 16
        height: parent.height
        selected: row.selected
        hovered: row.hovered
    }
    Text {
        id: titleText
        x: 16
        y: 6
        width: parent.width - 28
        text: row.title
        textFormat: Text.PlainText
        font.weight: Font.Medium
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.text
    }
    Text {
        id: previewText
        x: 16
        y: titleText.y + titleText.implicitHeight + 2
        width: parent.width - 28
        text: row.preview
        textFormat: Text.PlainText
        font.pixelSize: 11
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.secondaryText
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => mouse.button === Qt.RightButton ? row.menuRequested() : row.clicked()
    }
}
