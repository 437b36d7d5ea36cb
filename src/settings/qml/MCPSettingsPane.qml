import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// The MCP pane: the built-in server, the user's own servers with the add button, the editor
// sheet and the delete confirmation. Everything shown comes from the pane's model.
Rectangle {
    id: pane
    objectName: "mcpSettingsPane"
    required property MCPSettingsModel model

    color: Theme.background
    implicitWidth: 680
    implicitHeight: 620

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            x: 28
            width: scroll.availableWidth - 56
            spacing: 18

            Label {
                Layout.topMargin: 20
                text: Tr.t("mcp.title", Tr.revision)
                font.pointSize: Qt.application.font.pointSize * 1.4
                font.weight: Font.DemiBold
            }

            GroupedSection {
                objectName: "presetSection"
                Layout.fillWidth: true
                title: Tr.t("mcp.section.preset", Tr.revision)
                footer: Tr.t("mcp.dazirodav.footer", Tr.revision)
                MCPServerRow {
                    Layout.fillWidth: true
                    settings: pane.model
                    entry: pane.model.preset
                }
            }

            GroupedSection {
                objectName: "customSection"
                Layout.fillWidth: true
                Layout.bottomMargin: 20
                title: Tr.t("mcp.section.custom", Tr.revision)
                footer: Tr.t("mcp.custom.footer", Tr.revision)
                Label {
                    objectName: "emptyText"
                    Layout.fillWidth: true
                    visible: pane.model.serversEmpty
                    text: Tr.t("mcp.servers.empty", Tr.revision)
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
                Repeater {
                    model: pane.model.custom
                    delegate: MCPServerRow {
                        required property var modelData
                        Layout.fillWidth: true
                        settings: pane.model
                        entry: modelData
                    }
                }
                ThemedButton {
                    objectName: "addServerButton"
                    text: Tr.t("mcp.add", Tr.revision)
                    icon.source: "qrc:/icons/tabler/outline/plus.svg"
                    icon.width: 14
                    icon.height: 14
                    font.pixelSize: 12
                    onClicked: pane.model.addServer()
                }
            }
        }
    }

    Popup {
        id: editorSheet
        objectName: "serverEditorPopup"
        parent: Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        width: Math.min(520, pane.width - 24)
        height: Math.min(540, pane.height - 24)
        padding: 0
        visible: pane.model.editor !== null
        contentItem: Loader {
            active: pane.model.editor !== null
            sourceComponent: Component {
                MCPServerEditorSheet {
                    editor: pane.model.editor
                    onDone: pane.model.closeEditor()
                }
            }
        }
    }

    ConfirmationDialog {
        objectName: "deleteDialog"
        cancelName: "cancelDeleteButton"
        actionName: "confirmDeleteButton"
        destructive: true
        width: Math.min(420, pane.width - 40)
        title: Tr.t("mcp.delete.title", Tr.revision)
        message: pane.model.deleteMessage
        actionText: Tr.t("common.delete", Tr.revision)
        shown: pane.model.hasDeleteCandidate
        onConfirmed: pane.model.confirmDelete()
        onDismissed: pane.model.cancelDelete()
    }

    NoticeDialog {
        objectName: "mcpErrorAlert"
        parent: Overlay.overlay
        shown: pane.model.errorMessage.length > 0
        text: pane.model.errorMessage
        onDismissed: pane.model.dismissError()
    }
}
