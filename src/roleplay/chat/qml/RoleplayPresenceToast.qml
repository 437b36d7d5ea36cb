import QtQuick
import Halvern.Ui
import Halvern.Roleplay

// A character left the scene or came back; the reason of a leave when it has one.
RoleplayToastFrame {
    id: root

    property bool leave: false
    // The text key and its arguments, as the story screen chose them.
    property string textKey
    property var args: []

    readonly property string text: textKey.length > 0 ? Tr.format(textKey, args, Tr.revision) : ""
    accessibleText: text

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            symbol: root.leave ? "figure.walk.departure" : "figure.walk.arrival"
            color: Theme.secondaryText
        }
        Text {
            objectName: "presenceText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 420)
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.text
        }
    }
}
