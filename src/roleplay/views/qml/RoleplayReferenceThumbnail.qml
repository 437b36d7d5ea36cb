import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// One of a character's reference images as a square tile of the character editor: a soft
// rounded ground, the picture filling it once loaded, a small spinner until then (also after a
// failed fetch).
Item {
    id: tile

    property string roleID
    property string referenceID
    property real size: 76

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    RoleplayReferenceThumbnailLoader {
        id: loader
        roleID: tile.roleID
        referenceID: tile.referenceID
        size: tile.size
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
    }

    PictureItem {
        objectName: "referencePicture"
        anchors.fill: parent
        visible: loader.hasImage
        image: loader.image
        fills: true
        radius: 12
    }

    Spinner {
        objectName: "referenceLoading"
        anchors.centerIn: parent
        visible: !loader.hasImage
        running: visible
        width: Math.min(24, tile.size / 2)
        height: width
        color: Theme.secondaryText
    }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
    }
}
