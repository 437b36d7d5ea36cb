import QtQuick
import Halvern.Ui
import Halvern.Roleplay

// A capsule naming the stage event reached at a line.
Rectangle {
    id: root

    property string stage

    readonly property string text: Tr.format("roleplay.event.banner %@",
        [Tr.t(RoleplayAffectionViews.eventKey(stage), Tr.revision)], Tr.revision)

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 8
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Qt.rgba(RoleplayAffectionViews.tint.r, RoleplayAffectionViews.tint.g, RoleplayAffectionViews.tint.b, 0.1)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            symbol: "heart.circle.fill"
            color: RoleplayAffectionViews.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: RoleplayAffectionViews.tint
        }
    }
}
