import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// The chat screen's alerts and pickers; each follows its flag of the view, and every way of
// closing one clears that flag, so it can show again.
Item {
    id: root

    property ChatView view

    // Each alert is made the first time it is asked for.
    FirstUseLoader {
        anchors.fill: parent
        when: root.view !== null && root.view.showingDeleteSelected
        // Deleting the ticked messages asks first.
        sourceComponent: ConfirmationDialog {
            objectName: "deleteSelectedAlert"
            cancelName: "deleteSelectedCancel"
            actionName: "deleteSelectedConfirm"
            destructive: true
            title: Tr.t("chat.deleteSelected.title", Tr.revision)
            message: Tr.format("chat.deleteSelected.message", [root.view ? root.view.selectedCount : 0], Tr.revision)
            actionText: Tr.t("common.delete", Tr.revision)
            shown: root.view !== null && root.view.showingDeleteSelected
            onConfirmed: if (root.view) root.view.deleteSelectedMessages()
            onDismissed: if (root.view) root.view.showingDeleteSelected = false
        }
    }

    FirstUseLoader {
        anchors.fill: parent
        when: root.view !== null && root.view.showingAttachmentLimit
        sourceComponent: NoticeDialog {
            objectName: "attachmentLimitAlert"
            title: Tr.format("chat.attach.error.limit", [4], Tr.revision)
            shown: root.view !== null && root.view.showingAttachmentLimit
            onDismissed: if (root.view) root.view.showingAttachmentLimit = false
        }
    }

    FirstUseLoader {
        anchors.fill: parent
        when: root.view !== null && root.view.attachmentErrorMessage.length > 0
        sourceComponent: NoticeDialog {
            objectName: "attachmentErrorAlert"
            title: Tr.t("chat.attach.error.title", Tr.revision)
            text: root.view ? root.view.attachmentErrorMessage : ""
            shown: root.view !== null && root.view.attachmentErrorMessage.length > 0
            onDismissed: if (root.view) root.view.clearAttachmentError()
        }
    }

    // The pickers exist only while asked for, so a closed screen holds no platform dialog.
    FileLoader {
        active: root.view !== null && root.view.showingFileImporter
        file: Qt.resolvedUrl("AttachmentPicker.qml")
        properties: ({ view: Qt.binding(() => root.view), photos: false })
    }

    FileLoader {
        active: root.view !== null && root.view.showingPhotoPicker
        file: Qt.resolvedUrl("AttachmentPicker.qml")
        properties: ({ view: Qt.binding(() => root.view), photos: true })
    }
}
