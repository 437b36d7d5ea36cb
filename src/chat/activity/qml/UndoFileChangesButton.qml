import QtQuick
import QtQuick.Controls
import Halvern.Chat
import Halvern.Ui

// Under a reply that changed files: "Undo N files". It asks first, puts the files back and lists
// in an alert the files it had to leave alone. Shows nothing while the reply's journal is empty.
Item {
    id: root

    // The reply (a message record).
    property alias message: undo.message
    readonly property alias model: undo

    visible: undo.count >= 1
    implicitWidth: visible ? button.implicitWidth : 0
    implicitHeight: visible ? button.implicitHeight : 0

    UndoFileChangesModel { id: undo }

    AbstractButton {
        id: button
        objectName: "undoFileChanges"
        implicitWidth: row.implicitWidth + 12
        implicitHeight: Math.max(32, row.implicitHeight)
        hoverEnabled: true
        Accessible.name: undo.label
        onClicked: undo.confirming = true

        contentItem: Item {}
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 11
                height: 11
                symbol: "arrow.uturn.backward"
                color: button.hovered ? Theme.text : Theme.secondaryText
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: { Tr.revision; return undo.label }
                color: button.hovered ? Theme.text : Theme.secondaryText
                font.pixelSize: 11
                font.weight: Font.Medium
            }
        }
    }

    ConfirmationDialog {
        id: confirmation
        objectName: "undoConfirmation"
        destructive: true
        cancelName: "undoCancel"
        actionName: "undoConfirm"
        title: Tr.t("workspace.undo.title", Tr.revision)
        message: { Tr.revision; return undo.confirmationMessage }
        actionText: Tr.t("workspace.undo.action", Tr.revision)
        shown: undo.confirming
        onConfirmed: undo.undo()
        onDismissed: undo.confirming = false
    }

    NoticeDialog {
        objectName: "undoFailedAlert"
        parent: Overlay.overlay
        title: Tr.t("workspace.undo.failed", Tr.revision)
        text: undo.errorMessage
        shown: undo.showingError
        onDismissed: undo.showingError = false
    }
}
