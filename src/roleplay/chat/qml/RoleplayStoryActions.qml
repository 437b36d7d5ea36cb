import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// The story list's three alerts: rename with its title field, the delete confirmation and the
// error of a failed rename or delete. At most one of each exists for the whole list.
Item {
    id: actions

    required property RoleplayStoryListModel stories

    ThemedDialog {
        id: renameDialog
        objectName: "renameStoryDialog"
        readonly property bool shown: actions.stories.renameTargetID.length > 0
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 380
        title: Tr.t("roleplay.story.rename", Tr.revision)
        closePolicy: Popup.CloseOnEscape
        onShownChanged: shown ? open() : close()
        onClosed: actions.stories.cancelRename()
        onOpened: renameField.forceActiveFocus()
        TextField {
            id: renameField
            objectName: "renameStoryField"
            width: renameDialog.availableWidth
            placeholderText: Tr.t("roleplay.story.title", Tr.revision)
            text: actions.stories.renameText
            onTextEdited: actions.stories.renameText = text
            onAccepted: actions.stories.commitRename()
        }
        footer: DialogButtonBox {
            ThemedButton {
                text: Tr.t("common.cancel", Tr.revision)
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            ThemedButton {
                objectName: "saveStoryTitle"
                highlighted: true
                text: Tr.t("common.save", Tr.revision)
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                onClicked: actions.stories.commitRename()
            }
        }
    }
    RoleplayConfirmDialog {
        objectName: "deleteStoryDialog"
        parent: Overlay.overlay
        title: Tr.t("roleplay.story.delete.title", Tr.revision)
        message: Tr.t("roleplay.story.delete.message", Tr.revision)
        actionText: Tr.t("common.delete", Tr.revision)
        destructive: true
        shown: actions.stories.deleteTargetID.length > 0
        onConfirmed: actions.stories.confirmDelete()
        onDismissed: actions.stories.cancelDelete()
    }
    NoticeDialog {
        objectName: "storyErrorAlert"
        parent: Overlay.overlay
        title: Tr.t("roleplay.chat.error", Tr.revision)
        shown: actions.stories.showsActionError
        text: actions.stories.actionError
        onDismissed: actions.stories.dismissActionError()
    }
}
