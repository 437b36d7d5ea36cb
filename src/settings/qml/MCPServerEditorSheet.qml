import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// The MCP server editor: name and transport, then command, arguments and environment (stdio)
// or address and headers (http). Save stays disabled until the input is complete; a write the
// keychain refuses shows in an alert and keeps the sheet with what was typed.
Page {
    id: sheet
    objectName: "serverEditorSheet"
    required property MCPServerEditorModel editor
    signal done()

    implicitWidth: 520
    implicitHeight: 540
    background: Rectangle { color: Theme.background }

    component FieldLabel: Label {
        Layout.preferredWidth: 110
        elide: Text.ElideRight
    }
    component LinesEditor: ScrollView {
        id: linesScroll
        property alias text: area.text
        property alias area: area
        Layout.fillWidth: true
        TextArea {
            id: area
            font.family: "monospace"
            wrapMode: TextEdit.NoWrap
            background: Rectangle {
                radius: 5
                color: Theme.background
                border.color: Theme.separator
            }
        }
    }
    component Footnote: Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        color: Theme.secondaryText
        font.pointSize: Qt.application.font.pointSize * 0.85
    }
    component Header: Label {
        Layout.topMargin: 6
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }

    header: Label {
        topPadding: 18
        leftPadding: 20
        rightPadding: 20
        bottomPadding: 8
        text: Tr.t(sheet.editor.isNew ? "mcp.add" : "mcp.edit", Tr.revision)
        font.weight: Font.DemiBold
        font.pointSize: Qt.application.font.pointSize * 1.1
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            x: 20
            width: scroll.availableWidth - 40
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                FieldLabel { text: Tr.t("mcp.field.name", Tr.revision) }
                TextField {
                    objectName: "nameField"
                    onAccepted: sheet.saveFromField()
                    Layout.fillWidth: true
                    placeholderText: "filesystem"
                    text: sheet.editor.name
                    onTextEdited: sheet.editor.name = text
                }
            }
            RowLayout {
                Layout.fillWidth: true
                FieldLabel { text: Tr.t("mcp.field.transport", Tr.revision) }
                TabBar {
                    objectName: "transportPicker"
                    Layout.fillWidth: true
                    currentIndex: sheet.editor.isHttp ? 1 : 0
                    onCurrentIndexChanged: sheet.editor.isHttp = currentIndex === 1
                    TabButton { objectName: "stdioTab"; text: Tr.t("mcp.transport.stdio", Tr.revision) }
                    TabButton { objectName: "httpTab"; text: Tr.t("mcp.transport.http", Tr.revision) }
                }
            }

            // stdio
            RowLayout {
                Layout.fillWidth: true
                visible: !sheet.editor.isHttp
                FieldLabel { text: Tr.t("mcp.field.command", Tr.revision) }
                TextField {
                    objectName: "commandField"
                    onAccepted: sheet.saveFromField()
                    Layout.fillWidth: true
                    placeholderText: "npx"
                    text: sheet.editor.command
                    onTextEdited: sheet.editor.command = text
                }
            }
            Header { visible: !sheet.editor.isHttp; text: Tr.t("mcp.field.arguments", Tr.revision) }
            LinesEditor {
                visible: !sheet.editor.isHttp
                Layout.preferredHeight: 70
                area.objectName: "argumentsArea"
                text: sheet.editor.arguments
                area.onTextChanged: sheet.editor.arguments = area.text
            }
            Footnote { visible: !sheet.editor.isHttp; text: Tr.t("mcp.field.arguments.footer", Tr.revision) }
            Header { visible: !sheet.editor.isHttp; text: Tr.t("mcp.field.environment", Tr.revision) }
            LinesEditor {
                visible: !sheet.editor.isHttp
                Layout.preferredHeight: 60
                area.objectName: "environmentArea"
                text: sheet.editor.environment
                area.onTextChanged: sheet.editor.environment = area.text
            }
            Footnote { visible: !sheet.editor.isHttp; text: Tr.t("mcp.field.environment.footer", Tr.revision) }

            // http
            RowLayout {
                Layout.fillWidth: true
                visible: sheet.editor.isHttp
                FieldLabel { text: Tr.t("mcp.field.url", Tr.revision) }
                TextField {
                    objectName: "urlField"
                    onAccepted: sheet.saveFromField()
                    Layout.fillWidth: true
                    placeholderText: "https://example.com/mcp"
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhUrlCharactersOnly
                    text: sheet.editor.url
                    onTextEdited: sheet.editor.url = text
                }
            }
            Header { visible: sheet.editor.isHttp; text: Tr.t("mcp.field.headers", Tr.revision) }
            LinesEditor {
                visible: sheet.editor.isHttp
                Layout.preferredHeight: 60
                area.objectName: "headersArea"
                text: sheet.editor.headers
                area.onTextChanged: sheet.editor.headers = area.text
            }
            Footnote { visible: sheet.editor.isHttp; text: Tr.t("mcp.field.headers.footer", Tr.revision) }
            Item { Layout.preferredHeight: 8 }
        }
    }

    footer: Rectangle {
        implicitHeight: bar.implicitHeight + 24
        color: Theme.background
        Rectangle { width: parent.width; height: 1; color: Theme.separator }
        RowLayout {
            id: bar
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            Item { Layout.fillWidth: true }
            ThemedButton {
                objectName: "cancelButton"
                text: Tr.t("common.cancel", Tr.revision)
                onClicked: sheet.done()
            }
            ThemedButton {
                objectName: "saveButton"
                text: Tr.t("common.save", Tr.revision)
                highlighted: true
                enabled: sheet.editor.canSave
                onClicked: {
                    if (sheet.editor.save())
                        sheet.done()
                }
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        onActivated: sheet.done()
    }
    // Return in a one-line field saves, as the default action; in the line editors it breaks
    // the line.
    function saveFromField() {
        if (sheet.editor.canSave && sheet.editor.save())
            sheet.done()
    }

    Dialog {
        id: errorDialog
        objectName: "errorDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        visible: sheet.editor.errorMessage !== ""
        width: Math.min(400, sheet.width - 40)
        Label {
            objectName: "errorText"
            width: errorDialog.availableWidth
            text: sheet.editor.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            ThemedButton {
                text: Tr.t("common.ok", Tr.revision)
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onClosed: sheet.editor.dismissError()
    }
}
