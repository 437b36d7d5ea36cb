import QtQuick
import Halvern.Ui
import Halvern.Roleplay

// The current stage, the value out of ±100 as a bar, and the next stage up with its bound.
Column {
    id: root

    property int value: 0

    readonly property string stage: RoleplayAffectionViews.stageOf(value)
    readonly property string nextStage: RoleplayAffectionViews.nextStage(stage)
    readonly property color tint: RoleplayAffectionViews.tintOf(value)

    spacing: 6
    topPadding: 4
    bottomPadding: 4

    Item {
        width: root.width
        height: headline.implicitHeight
        Row {
            id: headline
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 15
                height: 15
                symbol: RoleplayAffectionViews.heartSymbol(root.value)
                color: root.tint
            }
            Text {
                objectName: "stageTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: Tr.t(RoleplayAffectionViews.titleKey(root.stage), Tr.revision)
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.text
            }
        }
        Text {
            objectName: "range"
            anchors.right: parent.right
            anchors.verticalCenter: headline.verticalCenter
            text: RoleplayAffectionViews.rangeText(root.value)
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
        }
    }
    Rectangle {
        objectName: "track"
        width: root.width
        height: 4
        radius: 2
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)
        Rectangle {
            objectName: "bar"
            width: parent.width * RoleplayAffectionViews.progress(root.value)
            height: parent.height
            radius: 2
            color: root.tint
        }
    }
    Text {
        objectName: "nextStage"
        visible: root.nextStage.length > 0
        text: visible ? Tr.format("roleplay.affection.nextStage %@ %lld",
            [Tr.t(RoleplayAffectionViews.titleKey(root.nextStage), Tr.revision),
             RoleplayAffectionViews.lowerBound(root.nextStage)], Tr.revision) : ""
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.secondaryText
    }
}
