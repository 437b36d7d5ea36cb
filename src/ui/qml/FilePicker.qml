import QtQuick
import QtQuick.Dialogs as Platform
import Halvern.Ui

// A file picker: the desktop's own dialog where the desktop offers one (DesktopDialogs), else
// the app's FileChooserDialog. Used as Qt's FileDialog is: `open()`, then `accepted` with
// `selectedFiles` (and `selectedFile`) or `rejected`. Either dialog exists only while open.
Item {
    id: picker
    enum Mode { OpenFile, OpenFiles, SaveFile }

    property string title
    property int fileMode: FilePicker.OpenFile
    property url currentFolder
    property var nameFilters: []
    // A save's proposed file on the way in; the chosen file on the way out.
    property url selectedFile
    property var selectedFiles: []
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
        accepted()
    }

    function fileName(url) {
        const text = url.toString()
        return text.substring(text.lastIndexOf("/") + 1)
    }

    Loader {
        id: loader
        active: false
        sourceComponent: DesktopDialogs.platformFileDialogs ? platformDialog : ownDialog
    }

    Component {
        id: platformDialog
        Platform.FileDialog {
            title: picker.title
            fileMode: picker.fileMode
            currentFolder: picker.startFolder
            nameFilters: picker.nameFilters
            selectedFile: picker.selectedFile
            Component.onCompleted: open()
            onAccepted: picker.finish(selectedFiles)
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
            proposedName: picker.fileMode === FilePicker.SaveFile ? decodeURIComponent(picker.fileName(picker.selectedFile)) : ""
            Component.onCompleted: open()
            onChose: files => picker.finish(files)
            onCancelled: picker.reject()
        }
    }
}
