import QtQuick
import QtQuick.Dialogs as Platform
import Halvern.Ui

// A file or folder picker: the desktop's own dialog where the desktop offers one
// (DesktopDialogs), else the app's FileChooserDialog. Used as Qt's FileDialog is: `open()`, then
// `accepted` with `selectedFiles` (and `selectedFile`; a folder also in `selectedFolder`) or
// `rejected`. Either dialog exists only while open. A save over an existing file is asked about
// by either dialog before it is accepted.
Item {
    id: picker
    // Qt's FileDialog modes, and a folder (Qt's FolderDialog).
    enum Mode { OpenFile, OpenFiles, SaveFile, OpenFolder }

    property string title
    property int fileMode: FilePicker.OpenFile
    property url currentFolder
    property var nameFilters: []
    // A save's suffix for a name typed without one ("json").
    property string defaultSuffix
    // A save's proposed file on the way in; the chosen file on the way out.
    property url selectedFile
    property var selectedFiles: []
    property url selectedFolder
    readonly property bool opened: loader.active
    // The folder it opens in: the one asked for if it exists when it opens, else the home
    // folder.
    property url startFolder
    signal accepted()
    signal rejected()

    function open() {
        startFolder = DesktopDialogs.startFolder(currentFolder)
        loader.active = true
    }
    function close() { loader.active = false }
    function reject() {
        if (!loader.active)
            return
        loader.active = false
        rejected()
    }
    function finish(files) {
        const chosen = Array.from(files)
        loader.active = false
        selectedFiles = chosen
        selectedFile = chosen.length > 0 ? chosen[0] : ""
        if (fileMode === FilePicker.OpenFolder)
            selectedFolder = selectedFile
        accepted()
    }

    function fileName(url) {
        const text = url.toString()
        return text.substring(text.lastIndexOf("/") + 1)
    }

    Loader {
        id: loader
        active: false
        sourceComponent: !DesktopDialogs.platformFileDialogs ? ownDialog
                         : picker.fileMode === FilePicker.OpenFolder ? platformFolderDialog : platformDialog
    }

    Component {
        id: platformDialog
        Platform.FileDialog {
            title: picker.title
            fileMode: picker.fileMode
            currentFolder: picker.startFolder
            nameFilters: picker.nameFilters
            defaultSuffix: picker.defaultSuffix
            selectedFile: picker.selectedFile
            Component.onCompleted: open()
            onAccepted: picker.finish(selectedFiles)
            onRejected: picker.reject()
        }
    }
    Component {
        id: platformFolderDialog
        Platform.FolderDialog {
            title: picker.title
            currentFolder: picker.startFolder
            Component.onCompleted: open()
            onAccepted: picker.finish([selectedFolder])
            onRejected: picker.reject()
        }
    }
    Component {
        id: ownDialog
        FileChooserDialog {
            title: picker.title
            mode: picker.fileMode
            folder: picker.startFolder
            nameFilters: picker.nameFilters
            defaultSuffix: picker.defaultSuffix
            proposedName: picker.fileMode === FilePicker.SaveFile ? decodeURIComponent(picker.fileName(picker.selectedFile)) : ""
            Component.onCompleted: open()
            onChose: files => picker.finish(files)
            onCancelled: picker.reject()
        }
    }
}
