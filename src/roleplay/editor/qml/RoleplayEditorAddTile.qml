import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Halvern.Ui

// A 76-point square at the end of the reference strip that adds a picture: a dashed accent
// outline around a symbol and a short title.
AbstractButton {
    id: tile
    property string titleKey
    property string systemImage
    property string tooltipKey

    implicitWidth: 76
    implicitHeight: 76
    Accessible.name: Tr.t(tooltipKey.length > 0 ? tooltipKey : titleKey, Tr.revision)
    ToolTip.text: tooltipKey.length > 0 ? Tr.t(tooltipKey, Tr.revision) : ""
    ToolTip.visible: hovered && tooltipKey.length > 0
    ToolTip.delay: 600

    background: Rectangle {
        radius: 12
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, tile.down ? 0.12 : 0.06)
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4)
                strokeWidth: 1
                strokeStyle: ShapePath.DashLine
                dashPattern: [4, 3]
                fillColor: "transparent"
                PathSvg {
                    // A rounded rectangle inset by half the line, so the stroke lies inside.
                    readonly property real w: tile.width - 1
                    readonly property real h: tile.height - 1
                    readonly property real r: 12
                    path: "M " + (0.5 + r) + " 0.5 H " + (0.5 + w - r)
                          + " A " + r + " " + r + " 0 0 1 " + (0.5 + w) + " " + (0.5 + r)
                          + " V " + (0.5 + h - r)
                          + " A " + r + " " + r + " 0 0 1 " + (0.5 + w - r) + " " + (0.5 + h)
                          + " H " + (0.5 + r)
                          + " A " + r + " " + r + " 0 0 1 0.5 " + (0.5 + h - r)
                          + " V " + (0.5 + r)
                          + " A " + r + " " + r + " 0 0 1 " + (0.5 + r) + " 0.5 Z"
                }
            }
        }
    }
    contentItem: Column {
        spacing: 5
        topPadding: (tile.height - implicitHeight) / 2
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 20
            height: 20
            symbol: tile.systemImage
            color: Theme.accent
        }
        Label {
            width: tile.width - 6
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: Tr.t(tile.titleKey, Tr.revision)
            font.pixelSize: 10
            font.weight: Font.Medium
            color: Theme.accent
        }
    }
}
