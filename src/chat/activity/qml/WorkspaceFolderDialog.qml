import QtQuick
import QtQuick.Dialogs
import Halvern.Chat
import Halvern.Ui

// The chooser of a code-mode conversation's project folder: one folder; a cancelled or failed
// choice changes nothing. Its own file, so that the dialogs module is loaded when a folder is
// first chosen, not with every composer.
FolderDialog {
    property WorkspacePickerModel picker

    objectName: "workspaceChooser"
    title: Tr.t("workspace.choose", Tr.revision)
    currentFolder: picker ? picker.startFolder : ""
    onAccepted: picker.folderPicked(selectedFolder)
    onRejected: picker.choiceCancelled()
}
