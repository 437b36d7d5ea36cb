import QtQuick
import QtQuick.Controls
import Halvern.Ui

// One conversation of the chat list: its title and a one-line preview of its latest message.
ItemDelegate {
    id: row
    property string title
    property string preview
    property bool selected: false
    signal renameRequested()
    signal deleteRequested()
    highlighted: selected
    leftInset: 8
    rightInset: 8
    background: SidebarRowBackground {
        selected: row.highlighted
        hovered: row.hovered
    }
    topPadding: 6
    leftPadding: 16
    rightPadding: 12
    bottomPadding: 6
    contentItem: Column {
        spacing: 2
        Label {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.text
        }
        Label {
            width: parent.width
            text: row.preview
            textFormat: Text.PlainText
            font.pixelSize: 11
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.secondaryText
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: contextMenu.make().popup()
    }
    // Made at the first right click: a menu in every row cost more to make than the row.
    FirstUseLoader {
        id: contextMenu
        sourceComponent: Menu {
            MenuItem {
                objectName: "renameItem"
                text: Tr.t("chats.rename.action", Tr.revision)
                onTriggered: row.renameRequested()
            }
            MenuSeparator {}
            MenuItem {
                objectName: "deleteItem"
                text: Tr.t("common.delete", Tr.revision)
                onTriggered: row.deleteRequested()
            }
        }
    }
}
