import QtQuick
import QtQuick.Controls
import Halvern.Ui

// The state line under the account header with its information button.
Row {
    id: info
    property string stateKey
    property string title
    property var lines: []
    property string accessibilityLabel
    spacing: 6

    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: Tr.t(info.stateKey, Tr.revision)
        color: Theme.secondaryText
        font.pointSize: Qt.application.font.pointSize * 0.92
    }
    InfoPopoverButton {
        objectName: "infoButton"
        anchors.verticalCenter: parent.verticalCenter
        title: info.title
        lines: info.lines
        accessibilityLabel: info.accessibilityLabel
    }
}
