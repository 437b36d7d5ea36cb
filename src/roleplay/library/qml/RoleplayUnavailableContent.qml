import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// A centred "nothing here" view: a symbol, a title, an optional description and actions.
Item {
    id: root
    property string titleKey
    property string symbol: "theatermasks"
    // Shown as written (a load error) or looked up (a description key).
    property string description
    default property alias actions: actionRow.data

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(420, root.width - 40)
        spacing: 10
        Icon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            symbol: root.symbol
            color: Theme.secondaryText
        }
        Label {
            objectName: "unavailableTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.titleKey.length > 0 ? Tr.t(root.titleKey, Tr.revision) : ""
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Label {
            Layout.fillWidth: true
            visible: root.description.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.description
            textFormat: Text.PlainText
            color: Theme.secondaryText
        }
        Row {
            id: actionRow
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            spacing: 10
        }
    }
}
