import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A menu entry shown as a label with its symbol; the symbol column has one width so the titles
// of consecutive entries line up.
MenuItem {
    id: item
    property string symbol
    property color tint: Theme.text

    contentItem: Row {
        spacing: 8
        leftPadding: item.indicator && item.checkable ? item.indicator.width + item.spacing : 0
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            symbol: item.symbol.length > 0 ? item.symbol : "questionmark.square.dashed"
            visible: item.symbol.length > 0
            color: item.enabled ? item.tint : Theme.secondaryText
            Accessible.ignored: true
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            textFormat: Text.PlainText
            color: item.enabled ? item.tint : Theme.secondaryText
        }
    }
}
