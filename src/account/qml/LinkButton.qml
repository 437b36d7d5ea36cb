import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// A quiet text link of the gate, with an optional symbol after the title.
Button {
    id: control
    property string titleKey
    property string symbol

    text: Tr.t(control.titleKey, Tr.revision)
    flat: true
    padding: 0
    topPadding: 4
    bottomPadding: 4
    Layout.fillWidth: true
    focusPolicy: Qt.TabFocus
    background: Item {}
    contentItem: Item {
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            Label {
                text: control.text
                color: control.hovered ? Theme.text : Theme.secondaryText
                font.pointSize: Qt.application.font.pointSize * 0.85
                font.weight: Font.Medium
            }
            Icon {
                visible: control.symbol.length > 0
                width: 11
                height: 11
                anchors.verticalCenter: parent.verticalCenter
                symbol: control.symbol.length > 0 ? control.symbol : "arrow.up.right"
                color: Theme.secondaryText
            }
        }
    }
}
