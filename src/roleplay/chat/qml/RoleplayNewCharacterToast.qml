import QtQuick
import Halvern.Ui
import Halvern.Roleplay

// The story brought in a character of its own.
RoleplayToastFrame {
    id: root

    property string name

    readonly property string text: Tr.format("roleplay.newCharacter.toast", [root.name], Tr.revision)
    accessibleText: text

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            symbol: "person.badge.plus"
            color: Theme.accent
        }
        Text {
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
