import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A push button in the app's look with a symbol before its title.
ThemedButton {
    id: control
    property string symbol

    contentItem: Row {
        spacing: 6
        opacity: control.enabled ? 1 : 0.45
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            visible: control.symbol.length > 0
            symbol: control.symbol
            color: control.highlighted ? "white" : Theme.text
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.highlighted ? "white" : Theme.text
        }
    }
}
