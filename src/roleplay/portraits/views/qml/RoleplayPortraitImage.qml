import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// One generated picture by its id, from the portrait file cache: the picture once decoded, the
// "photo" symbol when it cannot be had, a small spinner meanwhile. It fills the frame it gets.
Item {
    id: root
    property string portraitID
    property real maxPixel: 360
    property bool fills: true
    property real radius: 0

    RoleplayPortraitImageLoader {
        id: loader
        maxPixel: root.maxPixel
        portraitID: root.portraitID
    }

    PictureItem {
        objectName: "portraitPicture"
        anchors.fill: parent
        visible: loader.hasImage
        image: loader.image
        fills: root.fills
        radius: root.radius
    }
    Icon {
        objectName: "portraitPlaceholder"
        anchors.centerIn: parent
        visible: !loader.hasImage && loader.failed
        symbol: "photo"
        color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.6)
        width: 22
        height: 22
    }
    Spinner {
        objectName: "portraitLoading"
        anchors.centerIn: parent
        visible: !loader.hasImage && !loader.failed
        running: visible
        width: 22
        height: 22
        color: Theme.secondaryText
    }
}
