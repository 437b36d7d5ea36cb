import QtQuick
import Halvern.Chat
import Halvern.Ui

// The chooser of a code-mode conversation's project folder: one folder; a cancelled or failed
// choice changes nothing. Its own file, so that the pickers are loaded when a folder is first
// chosen, not with every composer.
FilePicker {
    property WorkspacePickerModel picker

    objectName: "workspaceChooser"
    title: Tr.t("workspace.choose", Tr.revision)
    fileMode: FilePicker.OpenFolder
    currentFolder: picker ? picker.startFolder : ""
    onAccepted: picker.folderPicked(selectedFolder)
    onRejected: picker.choiceCancelled()
}
