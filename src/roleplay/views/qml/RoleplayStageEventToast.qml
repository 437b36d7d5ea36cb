import QtQuick
import Halvern.Ui
import Halvern.Roleplay

// The notice after a stage event was played, with the nickname it gave when it gave one.
RoleplayToastFrame {
    id: root

    property string name
    property string stage
    property string nickname

    readonly property string eventText: Tr.format("roleplay.event.toast %@ %@",
        [root.name, Tr.t(RoleplayAffectionViews.eventKey(root.stage), Tr.revision)], Tr.revision)
    readonly property string nicknameText: nickname.length > 0
        ? Tr.format("roleplay.nickname.toast %@", [root.nickname], Tr.revision) : ""

    accessibleText: nicknameText.length > 0 ? eventText + " " + nicknameText : eventText

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            symbol: "heart.circle.fill"
            color: RoleplayAffectionViews.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.eventText
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.text
        }
    }
    Text {
        objectName: "nicknameLine"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.nickname.length > 0
        text: root.nicknameText
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.secondaryText
    }
}
