import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Media

// One record of the library grid: the square tile, the prompt and the status line; in browse
// mode an actions menu (and the same entries on a right click), in select mode a badge.
Item {
    id: cell

    // The cell's place in its row of the grid, and its record's row in the library.
    required property int index
    property int recordIndex: index
    required property QtObject record
    required property string prompt
    required property string status
    required property string statusText
    required property bool isMarked
    required property bool canSave
    property LibraryModel library
    property real tileWidth: 190

    readonly property color statusColor: status === "generating" ? Theme.accent
                                         : status === "failed" ? "red" : Theme.secondaryText

    Column {
        id: body
        width: cell.tileWidth
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 7

        Item {
            width: parent.width
            height: width
            MediaThumbnail {
                objectName: "cellThumbnail"
                anchors.fill: parent
                item: cell.record
                aspectRatio: 1
            }
            Rectangle {
                objectName: "selectionTint"
                anchors.fill: parent
                radius: 14
                visible: cell.library.isSelecting && cell.isMarked
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
            }
        }
        Text {
            objectName: "cellPrompt"
            width: parent.width
            text: cell.prompt
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.text
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Row {
            spacing: 5
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 11
                height: 11
                symbol: cell.status === "generating" ? "sparkles"
                        : cell.status === "failed" ? "exclamationmark.circle.fill" : "checkmark.circle.fill"
                color: cell.statusColor
            }
            Text {
                objectName: "cellStatus"
                anchors.verticalCenter: parent.verticalCenter
                text: cell.statusText
                font.pixelSize: 10
                font.weight: cell.status === "generating" ? Font.DemiBold : Font.Normal
                color: cell.statusColor
            }
        }
    }

    MouseArea {
        objectName: "cellButton"
        anchors.fill: body
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        Accessible.role: Accessible.Button
        Accessible.name: cell.prompt
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                if (!cell.library.isSelecting)
                    cell.openEntries(null, mouse.x, mouse.y)
                return
            }
            cell.library.handleTap(cell.recordIndex)
        }
    }

    // Select mode: the badge lets clicks through to the cell.
    Loader {
        active: cell.library.isSelecting
        x: body.x + body.width - 30
        y: 8
        sourceComponent: Rectangle {
            objectName: "selectionBadge"
            width: 22
            height: 22
            radius: 11
            color: cell.isMarked ? Theme.accent : Qt.rgba(1, 1, 1, 0.85)
            border.width: cell.isMarked ? 0 : 1.5
            border.color: Theme.secondaryText
            Icon {
                anchors.centerIn: parent
                width: 14
                height: 14
                visible: cell.isMarked
                symbol: "checkmark.circle.fill"
                color: "white"
            }
        }
    }

    // Browse mode: the actions menu.
    Rectangle {
        id: actionsButton
        objectName: "actionsButton"
        visible: !cell.library.isSelecting
        x: body.x + body.width - width - 6
        y: 6
        width: 32
        height: 32
        radius: 16
        color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, actionsArea.pressed ? 0.95 : 0.8)
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: Tr.t("library.a11y.itemActions", Tr.revision)
        Icon {
            anchors.centerIn: parent
            width: 16
            height: 16
            symbol: "ellipsis"
            color: Theme.text
        }
        MouseArea {
            id: actionsArea
            anchors.fill: parent
            onClicked: cell.openEntries(actionsButton, 0, actionsButton.height)
        }
    }

    // The menu is made when it opens: a menu per cell would be built for every row scrolled by.
    function openEntries(anchor, x, y) {
        const menu = entriesMenu.createObject(cell)
        menu.closed.connect(() => menu.destroy())
        if (anchor)
            menu.popup(anchor, x, y)
        else
            menu.popup()
    }

    Component {
        id: entriesMenu
        Menu {
            objectName: "cellMenu"
            SymbolMenuItem {
                objectName: "saveEntry"
                symbol: "square.and.arrow.down"
                text: Tr.t("library.saveToPhotos", Tr.revision)
                enabled: cell.canSave
                onTriggered: cell.library.saveToPhotos(cell.recordIndex)
            }
            SymbolMenuItem {
                objectName: "deleteEntry"
                symbol: "trash"
                tint: Theme.destructive
                text: Tr.t("library.deleteItem", Tr.revision)
                onTriggered: cell.library.requestDelete(cell.recordIndex)
            }
        }
    }
}
