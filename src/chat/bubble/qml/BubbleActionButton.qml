import QtQuick
import QtQuick.Controls
import Halvern.Ui

// An icon button under a message: the whole frame is the hit area. Compact buttons (user row)
// are 26 × 24 with a 12 pt medium symbol and a tooltip; the others at least 36 × 32 with 13 pt.
Item {
    id: root

    property string symbol
    property real size: compact ? 12 : 13
    property bool compact: false
    property string accessibleKey
    property bool tooltip: false

    signal clicked()

    implicitWidth: compact ? 26 : 36
    implicitHeight: compact ? 24 : 32

    Accessible.role: Accessible.Button
    Accessible.name: Tr.t(root.accessibleKey, Tr.revision)
    Accessible.onPressAction: root.clicked()

    Icon {
        anchors.centerIn: parent
        width: root.size
        height: root.size
        symbol: root.symbol
        color: area.containsMouse ? Theme.text : Theme.secondaryText
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
    ToolTip.visible: root.tooltip && area.containsMouse
    ToolTip.delay: 600
    ToolTip.text: Tr.t(root.accessibleKey, Tr.revision)
}
