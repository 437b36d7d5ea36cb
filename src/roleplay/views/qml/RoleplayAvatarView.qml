import QtQuick
import Halvern.Ui
import Halvern.Roleplay

// A round avatar: the picture the avatar text names, decoded at the pixel size it is drawn at
// and shared through the process cache, or the coloured monogram of the name while there is
// none. Failures only leave the monogram.
Item {
    id: root

    property string name
    property string avatar
    property real size: 28
    readonly property alias loader: loader

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    RoleplayAvatarLoader {
        id: loader
        name: root.name
        avatar: root.avatar
        size: root.size
        displayScale: Screen.devicePixelRatio
    }

    Rectangle {
        objectName: "monogram"
        anchors.fill: parent
        visible: !loader.hasPicture
        radius: width / 2
        color: loader.monogramColor

        Icon {
            objectName: "narratorSymbol"
            visible: loader.isNarrator
            anchors.centerIn: parent
            width: root.size * 0.42
            height: width
            symbol: "text.book.closed.fill"
            color: "white"
        }
        Text {
            objectName: "initial"
            visible: !loader.isNarrator
            anchors.centerIn: parent
            text: loader.monogramText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: Math.max(1, root.size * 0.45)
            font.weight: Font.DemiBold
        }
    }

    Image {
        objectName: "picture"
        anchors.fill: parent
        visible: loader.hasPicture
        source: loader.source
        // The provider cuts the picture round at this size, so it is drawn 1:1.
        sourceSize: Qt.size(loader.pixelSize, loader.pixelSize)
        smooth: true
        fillMode: Image.PreserveAspectCrop
    }
    Rectangle {
        anchors.fill: parent
        visible: loader.hasPicture
        radius: width / 2
        color: "transparent"
        border.width: 0.5
        border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
    }
}
