import QtQuick
import QtQuick.Layouts
import Halvern.Ui

// The card that frames a form of the gate: its header, then the rows.
Rectangle {
    id: card
    property alias titleKey: header.titleKey
    property alias subtitleKey: header.subtitleKey
    default property alias rows: column.data
    signal back()

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 40
    radius: 20
    color: Qt.alpha(Theme.text, 0.04)
    border.color: Qt.alpha(Theme.text, 0.08)
    border.width: 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14
        GateCardHeader {
            id: header
            onBack: card.back()
        }
    }
}
