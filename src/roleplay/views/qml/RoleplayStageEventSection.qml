import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// Two form sections of the participant sheet: the four stage events (played, reached or still
// locked) and the nickname field. The field writes every keystroke into `nickname` unchanged;
// trimming and the length limit belong to where the nickname is stored.
Column {
    id: root

    // Raw values of the stages already played for this participant.
    property var played: []
    property int affection: 0
    property string nickname

    spacing: 14

    Column {
        width: root.width
        spacing: 6
        SectionHeader {
            width: parent.width
            title: Tr.t("roleplay.event.sectionTitle", Tr.revision)
        }
        Rectangle {
            width: parent.width
            height: rows.implicitHeight + 8
            radius: 8
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.04)
            Column {
                id: rows
                x: 12
                y: 4
                width: parent.width - 24
                Repeater {
                    model: RoleplayAffectionViews.eventRows(root.played, root.affection)
                    delegate: Item {
                        id: row
                        required property var modelData
                        readonly property bool played: modelData.state === "played"
                        objectName: "eventRow-" + modelData.stage
                        width: rows.width
                        height: 30
                        Accessible.role: Accessible.StaticText
                        Accessible.name: Tr.t(modelData.eventKey, Tr.revision) + " " + Tr.t(modelData.titleKey, Tr.revision)
                        Accessible.description: Tr.t(played ? "roleplay.event.played" : "roleplay.event.notPlayed", Tr.revision)

                        Item {
                            id: stateIcon
                            width: 20
                            height: parent.height
                            Icon {
                                objectName: "stateIcon"
                                anchors.centerIn: parent
                                width: 14
                                height: 14
                                symbol: row.played ? "heart.circle.fill"
                                      : row.modelData.state === "locked" ? "lock.fill" : "hourglass"
                                color: row.played ? RoleplayAffectionViews.tint : Theme.secondaryText
                            }
                        }
                        Text {
                            anchors.left: stateIcon.right
                            anchors.leftMargin: 10
                            anchors.right: stageTitle.left
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: Tr.t(row.modelData.eventKey, Tr.revision)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: row.played ? Theme.text : Theme.secondaryText
                        }
                        Text {
                            id: stageTitle
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: Tr.t(row.modelData.titleKey, Tr.revision)
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }
        Text {
            width: parent.width
            text: Tr.t("roleplay.event.footer", Tr.revision)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.secondaryText
        }
    }

    Column {
        width: root.width
        spacing: 6
        SectionHeader {
            width: parent.width
            title: Tr.t("roleplay.nickname.title", Tr.revision)
        }
        TextField {
            objectName: "nicknameField"
            width: parent.width
            text: root.nickname
            placeholderText: Tr.t("roleplay.nickname.placeholder", Tr.revision)
            Accessible.name: Tr.t("roleplay.nickname.title", Tr.revision)
            onTextEdited: root.nickname = text
        }
        Text {
            width: parent.width
            text: Tr.t("roleplay.nickname.footer", Tr.revision)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.secondaryText
        }
    }
}
