import QtQuick
import Halvern.Ui

// A fixed sidebar entry: an 18-wide symbol column so consecutive titles line up, then the title.
// Plain items, as the chat list's rows are: a background drawn only while selected or under the
// pointer, the symbol, the title and one mouse area.
Item {
    id: row
    property string titleKey
    property string systemImage
    property bool selected: false
    readonly property bool hovered: pointer.containsMouse
    signal clicked()

    implicitHeight: Math.max(18, label.implicitHeight) + 12
    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.onPressAction: row.clicked()

    SidebarRowFill {
        x: 8
        width: parent.width - 16
        height: parent.height
        selected: row.selected
        hovered: row.hovered
    }
    Icon {
        x: 16 + 1.5
        anchors.verticalCenter: parent.verticalCenter
        width: 15
        height: 15
        symbol: row.systemImage
        color: Theme.text
    }
    Text {
        id: label
        x: 16 + 18 + 8
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, parent.width - x - 6)
        text: Tr.t(row.titleKey, Tr.revision)
        elide: Text.ElideRight
        color: Theme.text
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.clicked()
    }
}
