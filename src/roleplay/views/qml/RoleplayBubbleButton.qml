import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A plain symbol button of the message bubble: a 26 × 24 frame with the symbol centred, a
// tooltip and an accessibility label.
AbstractButton {
    id: button

    property string symbol
    property string help
    property real size: 12

    implicitWidth: 26
    implicitHeight: 24
    hoverEnabled: true
    Accessible.name: help
    ToolTip.visible: help.length > 0 && hovered
    ToolTip.text: help
    ToolTip.delay: 600

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            width: button.size
            height: button.size
            symbol: button.symbol
            color: Theme.secondaryText
            opacity: button.enabled ? 1 : 0.4
        }
    }
    background: Item {}
}
