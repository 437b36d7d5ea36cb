import QtQuick
import Halvern.Ui
import Halvern.Roleplay

// The notice after a character's affection changed: name, change and new value; the new stage
// when there is one; a hint when a rise reached a stage with portraits.
RoleplayToastFrame {
    id: root

    property string name
    property int delta: 0
    property int value: 0
    // The raw new stage; empty when the stage did not change.
    property string newStage

    readonly property string deltaText: RoleplayAffectionViews.deltaText(delta)
    readonly property string stageText: newStage.length > 0
        ? Tr.format("roleplay.affection.stageChanged %@", [Tr.t(RoleplayAffectionViews.titleKey(newStage), Tr.revision)], Tr.revision)
        : ""
    readonly property bool showsHint: RoleplayAffectionViews.unlocksPortrait(newStage, delta)

    accessibleText: [name, deltaText, "· " + value, stageText, showsHint ? Tr.t("roleplay.portrait.unlockedHint", Tr.revision) : ""]
        .filter(t => t.length > 0).join(" ")

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6
        Icon {
            objectName: "heart"
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            symbol: RoleplayAffectionViews.heartSymbol(root.delta)
            color: RoleplayAffectionViews.tintOf(root.delta)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.name
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Text {
            objectName: "delta"
            anchors.verticalCenter: parent.verticalCenter
            text: root.deltaText
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: root.delta < 0 ? Theme.secondaryText : RoleplayAffectionViews.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "· " + root.value
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
        }
    }
    Text {
        objectName: "stageLine"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.newStage.length > 0
        text: root.stageText
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: RoleplayAffectionViews.isColdStage(root.newStage) ? RoleplayAffectionViews.negativeTint : Theme.secondaryText
    }
    Row {
        objectName: "unlockedHint"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.showsHint
        spacing: 4
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            width: 11
            height: 11
            symbol: "photo.badge.plus"
            color: RoleplayAffectionViews.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: Tr.t("roleplay.portrait.unlockedHint", Tr.revision)
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            color: RoleplayAffectionViews.tint
        }
    }
}
