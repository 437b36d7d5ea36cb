import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A provider's logo on a white rounded tile: its own icon address (loaded off the main thread),
// else the vendor's or protocol's image, else the application's logo; a failed load shows the
// application's logo.
Item {
    id: tile
    property url iconURL
    property url logo
    property real size: 38

    readonly property bool hasIcon: iconURL.toString() !== ""
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: tile.size * 0.29
        color: "white"
        border.width: 1
        border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
    }
    Image {
        id: remote
        objectName: "remoteIcon"
        anchors.centerIn: parent
        width: tile.size * 0.63
        height: width
        source: tile.hasIcon ? tile.iconURL : ""
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        visible: status === Image.Ready
    }
    Image {
        objectName: "assetLogo"
        anchors.centerIn: parent
        width: tile.size * 0.63
        height: width
        source: !tile.hasIcon ? tile.logo : (remote.status === Image.Error ? ProviderLogos.fallback() : "")
        sourceSize: Qt.size(width * 2, height * 2)
        fillMode: Image.PreserveAspectFit
        visible: source.toString() !== ""
    }
    Spinner {
        anchors.centerIn: parent
        width: tile.size * 0.5
        height: width
        running: tile.hasIcon && remote.status === Image.Loading
        visible: running
        color: Theme.secondaryText
    }
}
