import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// Shown for the built-in server when Node.js was not found: the Homebrew command to copy, or
// the download link, and a note that the server is optional.
ColumnLayout {
    id: panel
    required property MCPSettingsModel settings

    spacing: 6

    readonly property real caption: Qt.application.font.pointSize * 0.85

    Label {
        Layout.fillWidth: true
        text: Tr.t(panel.settings.homebrewAvailable ? "mcp.dazirodav.noNode.brew" : "mcp.dazirodav.noNode.download", Tr.revision)
        wrapMode: Text.WordWrap
        color: Theme.secondaryText
        font.pointSize: panel.caption
    }
    Rectangle {
        objectName: "brewBox"
        visible: panel.settings.homebrewAvailable
        Layout.fillWidth: true
        Layout.preferredHeight: brewRow.implicitHeight + 16
        radius: 6
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.05)
        RowLayout {
            id: brewRow
            anchors.fill: parent
            anchors.margins: 8
            TextEdit {
                text: panel.settings.brewCommand
                readOnly: true
                selectByMouse: true
                color: Theme.text
                font.family: "monospace"
                font.pointSize: panel.caption
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "copyBrewButton"
                icon.source: "qrc:/icons/tabler/outline/copy.svg"
                icon.width: 14
                icon.height: 14
                ToolTip.text: Tr.t("chat.action.copy", Tr.revision)
                ToolTip.visible: hovered
                Accessible.name: ToolTip.text
                onClicked: panel.settings.copyBrewCommand()
            }
        }
    }
    ThemedButton {
        objectName: "nodeDownloadLink"
        visible: !panel.settings.homebrewAvailable
        flat: true
        padding: 0
        text: Tr.t("mcp.dazirodav.noNode.action", Tr.revision)
        icon.source: "qrc:/icons/tabler/outline/arrow-down.svg"
        icon.width: 14
        icon.height: 14
        font.pixelSize: Math.round(panel.caption * 4 / 3)
        titleColor: Theme.accent
        onClicked: panel.settings.openNodeDownload()
    }
    Label {
        Layout.fillWidth: true
        text: Tr.t("mcp.dazirodav.noNode.optional", Tr.revision)
        wrapMode: Text.WordWrap
        color: Theme.tertiaryText
        font.pointSize: Qt.application.font.pointSize * 0.78
    }
}
