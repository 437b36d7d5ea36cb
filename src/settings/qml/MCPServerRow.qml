import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// One MCP server: name, target and status; the tools, test, edit and delete buttons; the on
// switch; below, the Node.js hint of the built-in server and the opened tool list.
ColumnLayout {
    id: row
    required property MCPSettingsModel settings
    // A row map of the pane's model.
    required property var entry

    objectName: "serverRow_" + (entry.isPreset ? entry.id : entry.name)
    spacing: 6
    Layout.topMargin: 2
    Layout.bottomMargin: 2

    readonly property real caption: Qt.application.font.pointSize * 0.85

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 3
            Label {
                Layout.fillWidth: true
                text: row.entry.name
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Label {
                objectName: "detailText"
                Layout.fillWidth: true
                text: row.entry.detail
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pointSize: row.caption
                color: Theme.secondaryText
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            ToolStatusLine {
                objectName: "statusLine"
                Layout.fillWidth: true
                visible: row.entry.showsStatus
                status: row.entry.status
                text: row.entry.statusText
            }
        }
        ThemedButton {
            objectName: "toolsButton"
            Layout.alignment: Qt.AlignTop
            visible: row.entry.showsToolsButton
            flat: true
            text: Tr.t(row.entry.expanded ? "mcp.tools.hide" : "mcp.tools.show", Tr.revision)
            onClicked: row.settings.toggleTools(row.entry.id)
        }
        ThemedButton {
            objectName: "testButton"
            Layout.alignment: Qt.AlignTop
            flat: true
            enabled: row.entry.canTest
            text: Tr.t("mcp.test", Tr.revision)
            onClicked: row.settings.test(row.entry.id)
        }
        ToolButton {
            objectName: "editButton"
            Layout.alignment: Qt.AlignTop
            visible: row.entry.hasConfig
            icon.source: "qrc:/icons/tabler/outline/pencil.svg"
            icon.width: 16
            icon.height: 16
            ToolTip.text: Tr.t("mcp.edit", Tr.revision)
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: row.settings.editServer(row.entry.id)
        }
        ToolButton {
            objectName: "deleteButton"
            Layout.alignment: Qt.AlignTop
            visible: row.entry.hasConfig
            icon.source: "qrc:/icons/tabler/outline/trash.svg"
            icon.width: 16
            icon.height: 16
            icon.color: Theme.destructive
            ToolTip.text: Tr.t("common.delete", Tr.revision)
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: row.settings.requestDelete(row.entry.id)
        }
        ThemedSwitch {
            objectName: "enableSwitch"
            Layout.alignment: Qt.AlignTop
            checked: row.entry.isEnabled
            Accessible.name: row.entry.name
            onToggled: row.settings.setEnabled(row.entry.id, checked)
        }
    }

    NodeMissingPanel {
        objectName: "nodePanel"
        Layout.fillWidth: true
        visible: row.entry.showsNodePanel
        settings: row.settings
    }

    ColumnLayout {
        objectName: "toolList"
        Layout.fillWidth: true
        Layout.leftMargin: 8
        visible: row.entry.expanded
        spacing: 6
        Repeater {
            model: row.entry.expanded ? row.entry.tools : []
            delegate: ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 1
                Label {
                    text: modelData.name
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pointSize: Qt.application.font.pointSize * 0.92
                }
                Label {
                    Layout.fillWidth: true
                    visible: modelData.description.length > 0
                    text: modelData.description
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.secondaryText
                    font.pointSize: row.caption
                }
            }
        }
    }
}
