import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// One action of the account page: title and symbol across the whole row, red when the action
// is destructive.
ItemDelegate {
    id: row
    property string titleKey
    property string symbol
    property bool destructive: false
    readonly property color tint: destructive ? Theme.destructive : Theme.text

    Layout.fillWidth: true
    implicitHeight: 40
    text: Tr.t(row.titleKey, Tr.revision)
    contentItem: RowLayout {
        spacing: 10
        Icon {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            symbol: row.symbol
            color: row.destructive ? Theme.destructive : Theme.secondaryText
        }
        Label {
            Layout.fillWidth: true
            text: row.text
            color: row.tint
            elide: Text.ElideRight
        }
    }
}
