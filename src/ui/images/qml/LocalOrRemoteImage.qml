import QtQuick
import QtQuick.Controls
import Halvern.Ui

// One stored picture location: a local file decoded bounded and cached (an animated GIF plays
// when `animatesGIF` is on), a remote address, or the unavailable look. The picture fills the
// item with its aspect ratio kept (`fills`) or fits inside it; callers clip the overflow.
Item {
    id: root

    property string location
    property real maxPixel: 600
    property bool animatesGIF: false
    property bool fills: true
    // Corner radius the picture and its looks are cut to.
    property real radius: 0
    // Where a fitted picture sits when its shape differs from the item's.
    property int alignment: Qt.AlignCenter
    readonly property string look: loader.look
    // Where the picture lies inside the item, for callers that follow it.
    readonly property rect pictureRect: gif.visible ? gif.pictureRect : picture.pictureRect

    LocalOrRemoteImageLoader {
        id: loader
        location: root.location
        maxPixel: root.maxPixel
        animatesGIF: root.animatesGIF
    }

    PictureItem {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        fills: root.fills
        radius: root.radius
        alignment: root.alignment
        visible: loader.look === "picture" || loader.look === "remote"
        image: loader.image
    }

    AnimatedGIFImage {
        id: gif
        objectName: "animatedGIF"
        anchors.fill: parent
        fills: root.fills
        radius: root.radius
        alignment: root.alignment
        visible: loader.look === "animated"
        url: loader.animatedGIFURL
        placeholder: loader.image
    }

    // The looks are made only while shown: grids reuse these items for many tiles, nearly all of
    // them showing a picture, and a busy indicator is costly to build.
    Loader {
        anchors.fill: parent
        active: loader.look === "loading" || (loader.look === "animated" && !gif.hasPicture)
        sourceComponent: ImageLoadingLook {
            objectName: "loadingLook"
            radius: root.radius
        }
    }

    Loader {
        anchors.centerIn: parent
        active: loader.look === "remoteLoading"
        sourceComponent: Spinner {
            objectName: "remoteLoadingLook"
            running: true
            color: Theme.secondaryText
        }
    }

    Loader {
        anchors.fill: parent
        active: loader.look === "unavailable"
        sourceComponent: ImageUnavailableLook {
            objectName: "unavailableLook"
        }
    }
}
