import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// One skill: name, description and origin; the view button, the remove button of an installed
// skill, and the on switch.
RowLayout {
    id: row
    required property SkillsSettingsModel settings
    // A row map of the pane's model.
    required property var skill

    objectName: "skillRow_" + skill.name
    spacing: 12
    Layout.topMargin: 2
    Layout.bottomMargin: 2

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 3
        Label {
            Layout.fillWidth: true
            text: row.skill.name
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Label {
            objectName: "descriptionText"
            Layout.fillWidth: true
            text: row.skill.description
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.secondaryText
            font.pointSize: Qt.application.font.pointSize * 0.92
        }
        Label {
            objectName: "originText"
            Layout.fillWidth: true
            visible: row.skill.origin.length > 0
            text: row.skill.origin
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            color: Theme.tertiaryText
            font.pointSize: Qt.application.font.pointSize * 0.85
        }
    }
    ThemedButton {
        objectName: "viewButton"
        Layout.alignment: Qt.AlignTop
        flat: true
        text: Tr.t("skills.view", Tr.revision)
        onClicked: row.settings.openDetail(row.skill.name)
    }
    ToolButton {
        objectName: "removeButton"
        Layout.alignment: Qt.AlignTop
        visible: !row.skill.isBuiltin
        icon.source: "qrc:/icons/tabler/outline/trash.svg"
        icon.width: 16
        icon.height: 16
        icon.color: Theme.destructive
        ToolTip.text: Tr.t("common.delete", Tr.revision)
        ToolTip.visible: hovered
        Accessible.name: ToolTip.text
        onClicked: row.settings.requestRemove(row.skill.name)
    }
    ThemedSwitch {
        objectName: "enableSwitch"
        Layout.alignment: Qt.AlignTop
        checked: row.skill.isEnabled
        Accessible.name: row.skill.name
        onToggled: row.settings.setEnabled(row.skill.name, checked)
    }
}
