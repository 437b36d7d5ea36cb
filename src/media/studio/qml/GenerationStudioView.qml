import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtCore
import Halvern.Ui
import Halvern.Media

// The image or the video studio: the sign-in, loading, failure and empty panels, or the form
// (model, reference images, prompt, settings, generate) with the results beside it when wide
// and its recent results under it when narrow; the detail sheet and the error alert.
Rectangle {
    id: root

    // "image" or "video".
    property string kind: "image"
    // This studio is the destination on screen.
    property bool isActive: true
    readonly property StudioScreenModel screen: screenModel
    readonly property StudioViewModel studio: screenModel.studio
    readonly property bool isVideo: kind === "video"
    // The window title this studio gives; empty while hidden.
    readonly property string title: screenModel.title

    color: Theme.background

    StudioScreenModel {
        id: screenModel
        kind: root.kind
        isActive: root.isActive
    }
    Component.onCompleted: root.studio.startLoadingCatalog()
    Component.onDestruction: root.studio.stopLoadingCatalog()

    readonly property string catalogState: studio.catalogState

    // The title bar, as the library has one: the studio's name while it is on screen.
    Item {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 48
        Label {
            objectName: "studioTitle"
            anchors.centerIn: parent
            text: screenModel.title
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.separator
        }
    }

    Item {
        id: body
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        StudioStatePanel {
            objectName: "signInPanel"
            visible: root.catalogState === "notConnected"
            anchors.centerIn: parent
            symbol: "person.crop.circle.badge.exclamationmark"
            title: Tr.t("studio.corvina.signIn.title", Tr.revision)
            description: Tr.t("studio.corvina.signIn.message", Tr.revision)
            buttonText: Tr.t("studio.corvina.signIn.action", Tr.revision)
            prominentButton: true
            onButtonClicked: root.studio.openSettings()
        }
        StudioStatePanel {
            objectName: "loadingPanel"
            visible: root.catalogState === "loading"
            anchors.centerIn: parent
            showsSpinner: true
            title: Tr.t("studio.catalog.loading", Tr.revision)
            description: Tr.t("studio.catalog.loading.message", Tr.revision)
        }
        StudioStatePanel {
            objectName: "failedPanel"
            visible: root.catalogState === "failed"
            anchors.centerIn: parent
            symbol: "exclamationmark.triangle"
            title: Tr.t("studio.catalog.failed", Tr.revision)
            description: root.studio.catalogError !== undefined ? root.studio.catalogError : ""
            buttonText: Tr.t("studio.catalog.retry", Tr.revision)
            onButtonClicked: root.studio.startLoadingCatalog(true)
        }
        StudioStatePanel {
            objectName: "emptyPanel"
            visible: root.catalogState === "empty"
            anchors.centerIn: parent
            symbol: root.isVideo ? "video" : "photo"
            title: Tr.t(root.isVideo ? "video.empty.title" : "image.empty.title", Tr.revision)
            description: Tr.t("studio.empty.message", Tr.revision)
        }

        Loader {
            objectName: "formHost"
            anchors.fill: parent
            active: root.catalogState === "ready"
            sourceComponent: StudioSplit {
                objectName: "studioSplit"
                formWidth: 440
                results: Component {
                    StudioResultsPane {
                        objectName: "resultsPane"
                        items: screenModel.resultItems
                        minColumn: root.isVideo ? 260 : 220
                        illustration: root.isVideo ? "EmptyVideo" : "EmptyCreate"
                        onTapped: record => screenModel.openItem(record)
                    }
                }
                StudioForm {
                    anchors.fill: parent
                    screen: screenModel
                    kind: root.kind
                }
            }
        }

    }

    FilePicker {
        id: picker
        objectName: "photoPicker"
        title: Tr.t("studio.reference.add", Tr.revision)
        fileMode: FilePicker.OpenFiles
        nameFilters: ["Images (*.png *.jpg *.jpeg *.heic *.webp *.gif *.bmp *.tif *.tiff)"]
        currentFolder: StandardPaths.writableLocation(StandardPaths.PicturesLocation)
        onAccepted: screenModel.takePickedFiles(selectedFiles)
        onRejected: screenModel.takePickedFiles([])
    }
    Connections {
        target: screenModel
        // The dialog cannot limit the count; the screen model takes the first files it allows.
        function onPickerChanged() {
            if (screenModel.showingPicker && !picker.opened && root.usesPicker)
                picker.open()
        }
    }
    // Tests hand picked files to the screen model directly.
    property bool usesPicker: true

    MediaDetailSheet {
        objectName: "studioDetailSheet"
        item: root.studio.selectedItem
        onClosed: screenModel.closeDetail()
    }

    NoticeDialog {
        objectName: "studioErrorAlert"
        title: Tr.t("error.title", Tr.revision)
        shown: screenModel.alertMessage !== undefined
        text: screenModel.alertMessage !== undefined ? screenModel.alertMessage : ""
        onDismissed: screenModel.dismissAlert()
    }
}
