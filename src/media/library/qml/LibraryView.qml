import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Media

// The library area of the main window: every generated image and video of the current space,
// newest first, filtered by kind; a click opens the detail sheet; select mode deletes several.
Rectangle {
    id: root

    property LibraryModel library: LibraryModel {}
    color: Theme.background

    // Title bar: the title and, while anything is stored, Select / Done.
    Item {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 48
        Label {
            objectName: "libraryTitle"
            anchors.centerIn: parent
            text: Tr.t("tab.library", Tr.revision)
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.text
        }
        ThemedButton {
            objectName: "selectButton"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: root.library.hasMedia
            text: Tr.t(root.library.isSelecting ? "common.done" : "common.select", Tr.revision)
            onClicked: root.library.toggleSelecting()
        }
    }

    // The empty library.
    Column {
        objectName: "emptyLibrary"
        visible: !root.library.hasMedia
        anchors.centerIn: parent
        width: Math.min(root.width - 40, 420)
        spacing: 12
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/images/EmptyLibrary.svg"
                sourceSize.height: 220
                height: 220
                fillMode: Image.PreserveAspectFit
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Tr.t("library.empty.title", Tr.revision)
                font.pixelSize: 17
                font.bold: true
                color: Theme.text
            }
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Tr.t("library.empty.subtitle", Tr.revision)
            color: Theme.secondaryText
        }
        ThemedButton {
            objectName: "createImageButton"
            anchors.horizontalCenter: parent.horizontalCenter
            highlighted: true
            text: Tr.t("phone.create.image", Tr.revision)
            onClicked: root.library.createImage()
        }
    }

    ColumnLayout {
        visible: root.library.hasMedia
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: selectionBar.visible ? selectionBar.top : parent.bottom
        spacing: 0

        TabBar {
            id: filterBar
            objectName: "filterBar"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            Accessible.name: Tr.t("library.filter", Tr.revision)
            readonly property var kinds: ["", "image", "video"]
            currentIndex: Math.max(0, kinds.indexOf(root.library.filter))
            onCurrentIndexChanged: root.library.filter = kinds[currentIndex]
            // Drawn as the mode switch is, so the chosen kind reads in light and dark alike.
            padding: 2
            background: Rectangle {
                radius: 8
                color: Theme.surface
                border.color: Theme.separator
            }
            Repeater {
                model: ["common.all", "media.kind.image", "media.kind.video"]
                TabButton {
                    id: kindButton
                    required property string modelData
                    objectName: "filter:" + modelData
                    text: Tr.t(modelData, Tr.revision)
                    width: implicitWidth + 20
                    background: Rectangle {
                        radius: 6
                        color: kindButton.checked ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.12) : "transparent"
                    }
                    contentItem: Label {
                        text: kindButton.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: kindButton.checked ? Theme.text : Theme.secondaryText
                        font.weight: kindButton.checked ? Font.DemiBold : Font.Normal
                    }
                }
            }
        }

        // A grid made of list rows, each a slice of the library: the list hands rows that
        // scroll out to rows that scroll in, with their cells, where a grid view makes every
        // cell anew.
        ListView {
            id: grid
            objectName: "libraryGrid"
            visible: root.library.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            topMargin: 8
            bottomMargin: 16
            ScrollBar.vertical: ScrollBar {}
            // Adaptive columns: as many of at least 190 pt as fit, 12 pt apart.
            readonly property real sideMargin: 16
            readonly property real available: width - 2 * sideMargin
            readonly property int columns: Math.max(1, Math.floor((available + 12) / (190 + 12)))
            readonly property real tileWidth: Math.floor((available + 12) / columns - 12)
            readonly property real cellWidth: available / columns
            readonly property real cellHeight: tileWidth + 7 + 34 + 7 + 14 + 16
            model: Math.ceil(root.library.count / columns)
            reuseItems: true
            delegate: Row {
                id: gridRow
                required property int index
                x: grid.sideMargin
                width: grid.available
                height: grid.cellHeight
                Repeater {
                    model: ModelSlice {
                        id: rowSlice
                        source: root.library
                        first: gridRow.index * grid.columns
                        size: grid.columns
                    }
                    delegate: LibraryCell {
                        width: grid.cellWidth
                        height: grid.cellHeight
                        tileWidth: grid.tileWidth
                        library: root.library
                        recordIndex: rowSlice.first + index
                    }
                }
            }
        }

        Column {
            objectName: "filterEmpty"
            visible: root.library.count === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            topPadding: Math.max(0, (height - implicitHeight) / 2)
            spacing: 8
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 36
                symbol: "line.3.horizontal.decrease.circle"
                color: Theme.secondaryText
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Tr.t("library.filter.empty.title", Tr.revision)
                font.pixelSize: 17
                font.bold: true
                color: Theme.text
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Tr.t("library.filter.empty.subtitle", Tr.revision)
                color: Theme.secondaryText
            }
        }
    }

    // Select mode's bar: the count and the batch delete.
    Rectangle {
        id: selectionBar
        objectName: "selectionBar"
        visible: root.library.isSelecting
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: barRow.implicitHeight + 20
        color: Theme.surface
        Rectangle {
            anchors.top: parent.top
            width: parent.width
            height: 1
            color: Theme.separator
        }
        RowLayout {
            id: barRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            Label {
                objectName: "selectedCount"
                text: root.library.selectedCountText
                color: Theme.secondaryText
            }
            Item { Layout.fillWidth: true }
            ThemedButton {
                objectName: "batchDeleteButton"
                destructive: true
                text: Tr.t("common.delete", Tr.revision)
                enabled: root.library.selectedCount > 0
                onClicked: root.library.showingBatchDelete = true
            }
        }
    }

    MediaDetailSheet {
        objectName: "detailSheet"
        item: root.library.selectedItem
        onClosed: root.library.clearSelectedItem()
    }

    ConfirmationDialog {
        objectName: "deleteOneAlert"
        cancelName: "cancelDeleteOne"
        actionName: "confirmDeleteOne"
        width: 400
        destructive: true
        title: Tr.t("library.deleteOne.title", Tr.revision)
        message: Tr.t("library.deleteOne.message", Tr.revision)
        actionText: Tr.t("common.delete", Tr.revision)
        shown: root.library.deleteCandidate !== null
        onConfirmed: root.library.deleteConfirmed()
        onDismissed: root.library.cancelDelete()
    }

    ConfirmationDialog {
        objectName: "deleteSelectedAlert"
        cancelName: "cancelDeleteSelected"
        actionName: "confirmDeleteSelected"
        width: 400
        destructive: true
        title: Tr.t("library.deleteSelected.title", Tr.revision)
        message: root.library.batchDeleteMessage
        actionText: Tr.t("common.delete", Tr.revision)
        shown: root.library.showingBatchDelete
        onConfirmed: root.library.deleteSelected()
        onDismissed: root.library.showingBatchDelete = false
    }

    NoticeDialog {
        objectName: "librarySaveAlert"
        title: Tr.t("library.album.title", Tr.revision)
        shown: root.library.saveMessage !== undefined
        text: root.library.saveMessage !== undefined ? root.library.saveMessage : ""
        onDismissed: root.library.dismissSaveMessage()
    }
}
