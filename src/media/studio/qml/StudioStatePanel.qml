import QtQuick
import QtQuick.Controls
import Halvern.Ui

// The studio's panel when there is no form to show: a symbol (or a spinner), a title, a
// description and at most one button.
Column {
    id: panel

    property string symbol
    property bool showsSpinner: false
    property string title
    property string description
    property string buttonText
    property bool prominentButton: false
    signal buttonClicked()

    spacing: 10
    width: Math.min(420, parent ? parent.width - 40 : 420)

    Spinner {
        objectName: "panelSpinner"
        visible: panel.showsSpinner
        running: visible
        anchors.horizontalCenter: parent.horizontalCenter
        width: 48
        height: 48
        color: Theme.secondaryText
    }
    Icon {
        objectName: "panelSymbol"
        visible: !panel.showsSpinner && panel.symbol.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        width: 44
        height: 44
        symbol: panel.symbol.length > 0 ? panel.symbol : "photo"
        color: Theme.secondaryText
    }
    Label {
        objectName: "panelTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: panel.title
        font.pixelSize: 20
        font.weight: Font.DemiBold
        color: Theme.text
    }
    Label {
        objectName: "panelDescription"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: panel.description
        color: Theme.secondaryText
    }
    ThemedButton {
        objectName: "panelButton"
        visible: panel.buttonText.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        highlighted: panel.prominentButton
        text: panel.buttonText
        onClicked: panel.buttonClicked()
    }
}
