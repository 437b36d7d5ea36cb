import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The outlined capsule button: symbol and title, no loading state.
PressableStyle {
    id: control
    property string titleKey
    property string symbol

    text: Tr.t(control.titleKey, Tr.revision)
    implicitHeight: 44
    Layout.fillWidth: true

    contentItem: Rectangle {
        implicitHeight: 44
        radius: height / 2
        color: Qt.alpha(Theme.text, 0.06)
        border.width: 1
        border.color: Qt.alpha(Theme.text, 0.10)
        Row {
            anchors.centerIn: parent
            spacing: 8
            Icon {
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                symbol: control.symbol
                color: Theme.text
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                color: Theme.text
                font.pointSize: Qt.application.font.pointSize * 1.05
                font.weight: Font.DemiBold
            }
        }
    }
}
