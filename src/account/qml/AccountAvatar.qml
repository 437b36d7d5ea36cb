import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Account

// The signed-in user's round picture, or a warm disc with the name's initial (a person symbol
// without a usable name) until and unless a picture could be decoded.
Item {
    id: avatar
    property string name
    property var imageData
    property bool hasImageData: false
    property real size: 30
    readonly property bool showsPicture: decoder.hasPicture

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    AvatarPicture {
        id: decoder
        name: avatar.name
        size: avatar.size
        hasImageData: avatar.hasImageData
        imageData: avatar.hasImageData && avatar.imageData ? avatar.imageData : ""
    }

    Item {
        objectName: "avatarPicture"
        anchors.fill: parent
        visible: decoder.hasPicture
        PictureItem {
            anchors.fill: parent
            image: decoder.image
            fills: true
            radius: avatar.size / 2
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 0.5
            border.color: Qt.alpha(Theme.text, 0.08)
        }
    }

    Item {
        objectName: "avatarInitial"
        anchors.fill: parent
        visible: !decoder.hasPicture
        GradientDisc {
            anchors.fill: parent
            from: Qt.rgba(1.0, 0.48, 0.36, 1)
            to: Qt.rgba(0.91, 0.27, 0.21, 1)
        }
        Text {
            objectName: "initialText"
            anchors.centerIn: parent
            visible: decoder.initial.length > 0
            text: decoder.initial
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: Math.max(1, avatar.size * 0.42)
            font.weight: Font.DemiBold
        }
        Icon {
            anchors.centerIn: parent
            visible: decoder.initial.length === 0
            width: avatar.size * 0.42
            height: avatar.size * 0.42
            symbol: "person.fill"
            color: Qt.alpha("white", 0.95)
        }
    }
}
