import QtQuick
import Halvern.Ui

// An amount of service quota as people see it: coins with the coin icon before them, or a
// dollar amount. `display` is the account's quota display; the text comes from its format().
Row {
    id: amount

    property real quota: 0
    property var display: null
    property real iconSize: 13
    property alias font: label.font
    property alias color: label.color
    readonly property alias text: label.text
    readonly property bool isCoin: display !== null && display !== undefined && display.isCoin

    spacing: iconSize > 14 ? 8 : 4

    Icon {
        objectName: "amountCoin"
        visible: amount.isCoin
        width: amount.iconSize
        height: amount.iconSize
        anchors.verticalCenter: parent.verticalCenter
        symbol: "Coin"
        color: Theme.brandGold
        Accessible.ignored: true
    }
    Text {
        id: label
        objectName: "amountLabel"
        anchors.verticalCenter: parent.verticalCenter
        text: amount.display ? amount.display.format(amount.quota) : ""
        textFormat: Text.PlainText
        color: Theme.text
    }
}
