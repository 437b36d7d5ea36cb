import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A menu entry behind a check-mark column: the mark shows on the chosen entry, and the titles
// of marked and unmarked entries line up.
MenuItem {
    id: item

    property bool marked: false

    Accessible.checkable: true
    Accessible.checked: marked

    contentItem: Row {
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            symbol: "checkmark"
            color: Theme.text
            opacity: item.marked ? 1 : 0
            Accessible.ignored: true
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            textFormat: Text.PlainText
            color: item.enabled ? Theme.text : Theme.secondaryText
        }
    }
}
