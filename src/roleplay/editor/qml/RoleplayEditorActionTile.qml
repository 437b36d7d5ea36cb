import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A wide tile of the avatar section: a symbol over a one-line title, in the accent colour while
// it can be pressed.
AbstractButton {
    id: tile
    property string titleKey
    property string systemImage
    property string tooltipKey

    implicitHeight: 64
    implicitWidth: 96
    opacity: enabled ? 1 : 0.55
    Accessible.name: Tr.t(titleKey, Tr.revision)
    ToolTip.text: tooltipKey.length > 0 ? Tr.t(tooltipKey, Tr.revision) : ""
    ToolTip.visible: hovered && tooltipKey.length > 0
    ToolTip.delay: 600

    background: Rectangle {
        radius: 14
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, tile.down ? 0.12 : 0.07)
    }
    contentItem: Column {
        spacing: 6
        topPadding: (tile.height - implicitHeight) / 2
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 22
            height: 22
            symbol: tile.systemImage
            color: tile.enabled ? Theme.accent : Theme.secondaryText
        }
        Label {
            width: tile.width - 8
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: Tr.t(tile.titleKey, Tr.revision)
            font.pixelSize: 11
            font.weight: Font.Medium
            color: tile.enabled ? Theme.accent : Theme.secondaryText
        }
    }
}
