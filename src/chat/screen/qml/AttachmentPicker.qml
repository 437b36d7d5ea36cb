import QtQuick
import QtCore
import Halvern.Ui
import Halvern.Chat

// The picker of files to attach, or of images only (`photos`). It opens as soon as
// it is made; choosing or cancelling clears the view's flag, which drops it again. Its own file,
// so that a launch does not load the dialogs for a picker it may never open.
FilePicker {
    property ChatView view
    property bool photos: false

    objectName: photos ? "photoPicker" : "filePicker"
    title: Tr.t(photos ? "chat.attach.pickPhotos" : "chat.attach.pickFiles", Tr.revision)
    fileMode: FilePicker.OpenFiles
    // The home folder (Pictures for photos), never the program's working folder.
    currentFolder: StandardPaths.writableLocation(photos ? StandardPaths.PicturesLocation : StandardPaths.HomeLocation)
    nameFilters: photos ? [Tr.t("chat.attach.imagesFilter", Tr.revision)
                           + " (*.jpg *.jpeg *.png *.gif *.webp *.heic *.heif *.bmp *.tif *.tiff)"] : []
    Component.onCompleted: open()
    onAccepted: {
        const files = selectedFiles
        if (photos) {
            view.showingPhotoPicker = false
            view.loadPickedPhotos(files)
        } else {
            view.showingFileImporter = false
            view.importPickedFiles(files)
        }
    }
    onRejected: {
        if (photos)
            view.showingPhotoPicker = false
        else
            view.showingFileImporter = false
    }
}
