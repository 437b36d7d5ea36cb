import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A 26 × 24 icon button of the header card; the whole frame is the hit area.
AbstractButton {
    id: button
    property string symbol
    property string helpKey
    implicitWidth: 26
    implicitHeight: 24
    hoverEnabled: true
    Accessible.name: Tr.t(helpKey, Tr.revision)
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: Accessible.name
    opacity: enabled ? 1 : 0.4
    background: Rectangle {
        radius: 6
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, button.hovered ? 0.1 : 0.06)
    }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            width: 13
            height: 13
            symbol: button.symbol
            color: Theme.text
        }
    }
}
