import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// The permission rules the conversation saved through "always allow", each with a revoke button
// that removes it at once. Nothing shows, not even the header, while there are none.
GroupedSection {
    id: root

    property ChatView view
    readonly property alias rules: rulesModel

    visible: rulesModel.count > 0

    AllowedPermissionsModel {
        id: rulesModel
        view: root.view
    }

    header: SectionHeader {
        title: Tr.t("agent.rules.title", Tr.revision)
        detail: Tr.t("agent.rules.detail", Tr.revision)
        infoLabel: Tr.t("agent.rules.info", Tr.revision)
    }

    Repeater {
        model: rulesModel

        ColumnLayout {
            id: ruleRow
            required property int index
            required property string title
            required property string icon
            required property string pattern

            objectName: "ruleRow"
            Layout.fillWidth: true
            spacing: 0

            Rectangle {
                visible: ruleRow.index > 0
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 2
                Layout.bottomMargin: 2
                spacing: 10

                Icon {
                    symbol: ruleRow.icon
                    color: Theme.accent
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    Layout.leftMargin: 2
                    Layout.rightMargin: 2
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "ruleTitle"
                        Layout.fillWidth: true
                        text: ruleRow.title
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "rulePattern"
                        Layout.fillWidth: true
                        visible: ruleRow.pattern.length > 0
                        text: ruleRow.pattern
                        font.pointSize: Qt.application.font.pointSize * 0.9
                        color: Theme.secondaryText
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 3
                        elide: Text.ElideRight
                    }
                }
                AbstractButton {
                    objectName: "revokeButton"
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    Accessible.name: Tr.t("agent.rules.revoke", Tr.revision)
                    ToolTip.visible: hovered
                    ToolTip.text: Accessible.name
                    ToolTip.delay: 600
                    contentItem: Item {
                        Icon {
                            anchors.centerIn: parent
                            width: 16
                            height: 16
                            symbol: "minus.circle.fill"
                            color: Theme.destructive
                        }
                    }
                    background: Item {}
                    onClicked: rulesModel.revoke(ruleRow.index)
                }
            }
        }
    }
}
