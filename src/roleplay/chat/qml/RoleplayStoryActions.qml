import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// The story list's three alerts: rename with its title field, the delete confirmation and the
// error of a failed rename or delete. At most one of each exists for the whole list.
Item {
    id: actions

    required property RoleplayStoryListModel stories

    ConfirmationDialog {
        objectName: "renameStoryDialog"
        cancelName: "cancelStoryTitle"
        actionName: "saveStoryTitle"
        width: 380
        title: Tr.t("roleplay.story.rename", Tr.revision)
        actionText: Tr.t("common.save", Tr.revision)
        shown: actions.stories.renameTargetID.length > 0
        onOpened: renameField.forceActiveFocus()
        onConfirmed: actions.stories.commitRename()
        onDismissed: actions.stories.cancelRename()
        TextField {
            id: renameField
            objectName: "renameStoryField"
            width: parent.width
            placeholderText: Tr.t("roleplay.story.title", Tr.revision)
            text: actions.stories.renameText
            onTextEdited: actions.stories.renameText = text
            onAccepted: actions.stories.commitRename()
        }
    }
    ConfirmationDialog {
        objectName: "deleteStoryDialog"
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
