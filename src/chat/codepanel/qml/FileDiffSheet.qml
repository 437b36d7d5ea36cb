import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// What a reply changed in one file: its copy from before the reply against the file now, as the
// changes with three lines around them or as the whole file. Open, undo or close from the header.
Popup {
    id: sheet

    property MacCodePanel panel
    property var target: ({})
    readonly property alias diff: diffModel

    objectName: "fileDiffSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(760, Math.min(920, parent ? parent.width - 40 : 920))
    height: Math.max(520, Math.min(680, parent ? parent.height - 40 : 680))
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    Component.onCompleted: open()
    onClosed: panel.closeDiff()

    FileDiffSheetModel {
        id: diffModel
        messageID: sheet.target.messageID || ""
        path: sheet.target.path || ""
    }

    background: Rectangle {
        color: Theme.background
        radius: 10
        border.width: 1
        border.color: Theme.separator
    }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 12

            Icon {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                symbol: "doc.text"
                color: Theme.accent
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "sheetFileName"
                    Layout.fillWidth: true
                    text: sheet.target.name || ""
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: sheet.target.relativePath || ""
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                    font.pixelSize: 11
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }
            DiffStatText {
                visible: !sheet.target.isBinary
                Layout.leftMargin: 4
                addedText: sheet.target.addedText || ""
                removedText: sheet.target.removedText || ""
            }
            Item { Layout.preferredWidth: 12; Layout.fillWidth: true }

            // Changes or full file; off while the texts cannot be compared.
            Row {
                objectName: "modePicker"
                enabled: !diffModel.isUnavailable
                opacity: enabled ? 1 : 0.45
                Repeater {
                    model: [false, true]
                    Button {
                        required property bool modelData
                        objectName: modelData ? "fullFileMode" : "changesMode"
                        checkable: true
                        checked: diffModel.showsFullFile === modelData
                        text: Tr.t(modelData ? "codePanel.diff.full" : "codePanel.diff.changes", Tr.revision)
                        onClicked: diffModel.showsFullFile = modelData
                    }
                }
            }
            Button {
                objectName: "sheetOpenFile"
                visible: sheet.target.kind !== "deleted"
                implicitWidth: 34
                ToolTip.visible: hovered
                ToolTip.text: Tr.t("codePanel.file.open", Tr.revision)
                onClicked: sheet.panel.openFile(sheet.target.path)
                Icon {
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    symbol: "arrow.up.forward.app"
                    color: Theme.text
                }
            }
            Button {
                objectName: "sheetUndo"
                enabled: sheet.target.canUndo === true
                text: Tr.t("workspace.undo.action", Tr.revision)
                ToolTip.visible: hovered
                ToolTip.text: Tr.t("codePanel.file.undo", Tr.revision)
                // The sheet closes first; the panel then asks for confirmation.
                onClicked: sheet.panel.undoDiffTarget()
            }
            AbstractButton {
                objectName: "sheetClose"
                implicitWidth: 24
                implicitHeight: 24
                ToolTip.visible: hovered
                ToolTip.text: Tr.t("common.close", Tr.revision)
                onClicked: sheet.close()
                background: Item {}
                contentItem: Item {
                    Icon {
                        anchors.centerIn: parent
                        width: 12
                        height: 12
                        symbol: "xmark"
                        color: Theme.secondaryText
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.separator
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Column {
                objectName: "sheetUnavailable"
                anchors.centerIn: parent
                visible: diffModel.state === "unavailable" || diffModel.state === "empty"
                spacing: 10
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 34
                    height: 34
                    symbol: diffModel.state === "unavailable" ? "doc.questionmark" : "equal.circle"
                    color: Theme.secondaryText
                }
                Text {
                    objectName: "sheetStateText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Tr.t(diffModel.state === "unavailable" ? "codePanel.diff.binary" : "codePanel.diff.noChanges", Tr.revision)
                    color: Theme.secondaryText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }
            Spinner {
                anchors.centerIn: parent
                visible: diffModel.state === "loading"
                running: visible
                color: Theme.secondaryText
            }
            DiffLinesView {
                objectName: "diffLines"
                anchors.fill: parent
                visible: diffModel.state === "rows"
                diff: diffModel
            }
        }
    }
}
