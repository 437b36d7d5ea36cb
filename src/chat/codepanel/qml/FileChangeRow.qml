import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// One changed file of a turn: opens its diff; undo on hover and in the context menu.
AbstractButton {
    id: row

    property MacCodePanel panel
    property string turnID
    property var file
    property bool canUndo: true
    // Made at the first right click: a long list would otherwise build a menu per row.
    property Menu contextMenu: null
    readonly property color kindColor: file.kind === "created" ? "#34C759" : file.kind === "deleted" ? "#FF3B30" : Theme.accent

    objectName: "fileRow"
    hoverEnabled: true
    implicitHeight: content.implicitHeight + 12
    ToolTip.visible: hovered && !undoButton.hovered
    ToolTip.delay: 600
    ToolTip.text: file.relativePath
    onClicked: panel.openDiff(turnID, file.path)

    background: Rectangle {
        radius: 7
        color: row.hovered ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06) : "transparent"
    }
    contentItem: Item {}

    RowLayout {
        id: content
        x: 8
        y: 6
        width: parent.width - 16
        spacing: 9

        Rectangle {
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            radius: 6
            color: Qt.rgba(row.kindColor.r, row.kindColor.g, row.kindColor.b, 0.12)
            Icon {
                anchors.centerIn: parent
                width: 12
                height: 12
                symbol: row.file.kind === "created" ? "plus" : row.file.kind === "deleted" ? "trash" : "pencil"
                color: row.kindColor
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Row {
                id: nameLine
                Layout.fillWidth: true
                spacing: 5
                // The name takes its own width up to what the tags leave, shortened in the middle beyond.
                readonly property real tagsWidth: (tagBox.visible ? tagBox.width + spacing : 0)
                                                  + (laterMark.visible ? laterMark.width + spacing : 0)
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, Math.min(implicitWidth, nameLine.width - nameLine.tagsWidth))
                    text: row.file.name
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Rectangle {
                    id: tagBox
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.file.kind !== "modified"
                    width: tag.implicitWidth + 8
                    height: tag.implicitHeight + 2
                    radius: height / 2
                    color: Qt.rgba(row.kindColor.r, row.kindColor.g, row.kindColor.b, 0.12)
                    Text {
                        id: tag
                        anchors.centerIn: parent
                        text: Tr.t(row.file.kind === "created" ? "codePanel.file.created" : "codePanel.file.deleted", Tr.revision)
                        color: row.kindColor
                        font.pixelSize: 9
                        font.bold: true
                    }
                }
                Icon {
                    id: laterMark
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.file.changedLater
                    width: 10
                    height: 10
                    symbol: "exclamationmark.circle"
                    color: "#FF9500"
                    HoverHandler { id: laterHover }
                    ToolTip.visible: laterHover.hovered
                    ToolTip.text: Tr.t("codePanel.file.changedLater", Tr.revision)
                }
            }
            Text {
                visible: row.file.folder !== ""
                Layout.fillWidth: true
                text: row.file.folder
                textFormat: Text.PlainText
                color: Theme.secondaryText
                font.pixelSize: 10
                elide: Text.ElideLeft
                maximumLineCount: 1
            }
        }
        Item {
            Layout.preferredWidth: Math.max(22, stats.implicitWidth, binaryNote.implicitWidth)
            Layout.preferredHeight: Math.max(22, stats.implicitHeight)
            AbstractButton {
                id: undoButton
                objectName: "fileUndo"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: row.hovered || hovered
                enabled: row.canUndo
                width: 22
                height: 22
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: Tr.t("codePanel.file.undo", Tr.revision)
                onClicked: row.panel.requestFileUndo(row.turnID, row.file.path)
                background: Rectangle {
                    radius: 5
                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
                }
                contentItem: Item {
                    Icon {
                        anchors.centerIn: parent
                        width: 11
                        height: 11
                        symbol: "arrow.uturn.backward"
                        color: Theme.secondaryText
                        opacity: undoButton.enabled ? 1 : 0.4
                    }
                }
            }
            Text {
                id: binaryNote
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: !undoButton.visible && row.file.isBinary
                text: Tr.t("codePanel.file.binary", Tr.revision)
                color: Theme.secondaryText
                font.pixelSize: 10
            }
            Column {
                id: stats
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: !undoButton.visible && !row.file.isBinary
                spacing: 3
                DiffStatText {
                    anchors.right: parent.right
                    addedText: row.file.addedText
                    removedText: row.file.removedText
                }
                DiffStatBar {
                    anchors.right: parent.right
                    greens: row.file.greens
                    reds: row.file.reds
                }
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: {
            if (!row.contextMenu)
                row.contextMenu = contextMenuComponent.createObject(row)
            row.contextMenu.popup()
        }
    }
    Component {
        id: contextMenuComponent
        Menu {
            MenuItem {
                text: Tr.t("codePanel.file.viewDiff", Tr.revision)
                onTriggered: row.panel.openDiff(row.turnID, row.file.path)
            }
            MenuItem {
                visible: row.file.kind !== "deleted"
                height: visible ? implicitHeight : 0
                text: Tr.t("codePanel.file.open", Tr.revision)
                onTriggered: row.panel.openFile(row.file.path)
            }
            MenuItem {
                visible: row.file.kind !== "deleted"
                height: visible ? implicitHeight : 0
                text: Tr.t("workspace.reveal", Tr.revision)
                onTriggered: row.panel.revealFile(row.file.path)
            }
            MenuItem {
                text: Tr.t("codePanel.file.copyPath", Tr.revision)
                onTriggered: row.panel.copyText(row.file.relativePath)
            }
            MenuSeparator {}
            MenuItem {
                enabled: row.canUndo
                text: Tr.t("codePanel.file.undo", Tr.revision)
                palette.text: Theme.destructive
                onTriggered: row.panel.requestFileUndo(row.turnID, row.file.path)
            }
        }
    }
}
