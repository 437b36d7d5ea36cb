import QtQuick
import Halvern.Ui
import Halvern.Roleplay

// A compact heart and number: the character's current affection, in the tint of its sign.
Row {
    id: root

    property int value: 0
    property font font: Qt.font({ pixelSize: 11 })

    spacing: 2
    Accessible.role: Accessible.StaticText
    Accessible.name: Tr.format("roleplay.affection.a11y %lld", [root.value], Tr.revision)

    Icon {
        objectName: "heart"
        anchors.verticalCenter: parent.verticalCenter
        width: root.font.pixelSize > 0 ? root.font.pixelSize : 11
        height: width
        symbol: RoleplayAffectionViews.heartSymbol(root.value)
        color: RoleplayAffectionViews.tintOf(root.value)
        Accessible.ignored: true
    }
    Text {
        objectName: "number"
        anchors.verticalCenter: parent.verticalCenter
        text: String(root.value)
        textFormat: Text.PlainText
        font.family: root.font.family
        font.pixelSize: root.font.pixelSize > 0 ? root.font.pixelSize : 11
        font.weight: Font.DemiBold
        color: RoleplayAffectionViews.tintOf(root.value)
        Accessible.ignored: true
    }
}
