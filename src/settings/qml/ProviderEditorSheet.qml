import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// The provider editor: basic fields, connection (base address and key), and the model lines with
// the model import. Cancel writes nothing; Save writes everything or nothing.
Page {
    id: sheet
    objectName: "providerEditorSheet"
    required property ProviderEditorModel editor
    signal done()

    implicitWidth: 600
    implicitHeight: 720
    background: Rectangle { color: Theme.background }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            ToolButton {
                objectName: "cancelButton"
                text: Tr.t("common.cancel", Tr.revision)
                onClicked: sheet.done()
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t(sheet.editor.isNew ? "provider.add" : "provider.edit", Tr.revision)
                font.weight: Font.DemiBold
            }
            ToolButton {
                objectName: "saveButton"
                text: Tr.t("common.save", Tr.revision)
                font.weight: Font.DemiBold
                onClicked: {
                    if (sheet.editor.save())
                        sheet.done()
                }
            }
        }
    }

    component FieldLabel: Label {
        Layout.preferredWidth: 120
        elide: Text.ElideRight
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth - 48
            x: 24
            spacing: 8

            SectionHeader {
                Layout.topMargin: 14
                title: Tr.t("provider.section.basic", Tr.revision)
            }
            TextField {
                objectName: "nameField"
                Layout.fillWidth: true
                placeholderText: Tr.t("provider.name.placeholder", Tr.revision)
                text: sheet.editor.name
                onTextEdited: sheet.editor.name = text
            }
            RowLayout {
                visible: sheet.editor.showsKind
                FieldLabel { text: Tr.t("provider.kind", Tr.revision) }
                ComboBox {
                    objectName: "kindPicker"
                    Layout.fillWidth: true
                    textRole: "title"
                    valueRole: "raw"
                    model: [
                        { raw: "openAI", title: Tr.t("kind.openai", Tr.revision) },
                        { raw: "anthropic", title: Tr.t("kind.anthropic", Tr.revision) }
                    ]
                    currentIndex: sheet.editor.kind === "anthropic" ? 1 : 0
                    onActivated: sheet.editor.kind = currentValue
                }
            }
            ThemedSwitch {
                objectName: "enabledSwitch"
                text: Tr.t("provider.enabled", Tr.revision)
                checked: sheet.editor.isEnabled
                onToggled: sheet.editor.isEnabled = checked
            }
            RowLayout {
                FieldLabel { text: Tr.t("provider.iconURL.placeholder", Tr.revision) }
                TextField {
                    objectName: "iconField"
                    Layout.fillWidth: true
                    placeholderText: "https://…/icon.png"
                    text: sheet.editor.iconURL
                    onTextEdited: sheet.editor.iconURL = text
                }
            }

            SectionHeader {
                Layout.topMargin: 14
                title: Tr.t("provider.section.connection", Tr.revision)
            }
            RowLayout {
                FieldLabel { text: "Base URL" }
                TextField {
                    objectName: "baseURLField"
                    Layout.fillWidth: true
                    placeholderText: "https://api.example.com/v1"
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    text: sheet.editor.baseURL
                    onTextEdited: sheet.editor.baseURL = text
                }
            }
            RowLayout {
                FieldLabel { text: "API Key" }
                TextField {
                    id: keyField
                    objectName: "apiKeyField"
                    Layout.fillWidth: true
                    placeholderText: "sk-…"
                    echoMode: sheet.editor.revealKey ? TextInput.Normal : TextInput.Password
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
                    // A text field reports its raw text to assistive technology whatever its
                    // echo mode, so the key field stays out of the accessible tree; its label
                    // still names the row.
                    Accessible.ignored: true
                    text: sheet.editor.apiKey
                    onTextEdited: sheet.editor.apiKey = text
                }
                ToolButton {
                    objectName: "revealButton"
                    display: AbstractButton.IconOnly
                    icon.source: sheet.editor.revealKey ? "qrc:/icons/tabler/outline/eye-off.svg"
                                                        : "qrc:/icons/tabler/outline/eye.svg"
                    icon.color: Theme.secondaryText
                    ToolTip.visible: hovered
                    ToolTip.text: Tr.t(sheet.editor.revealKey ? "provider.key.hide" : "provider.key.reveal", Tr.revision)
                    Accessible.name: ToolTip.text
                    onClicked: sheet.editor.revealKey = !sheet.editor.revealKey
                }
            }
            Label {
                objectName: "keyUnreadableNotice"
                Layout.fillWidth: true
                visible: sheet.editor.keyUnreadable
                text: Tr.t("provider.key.unreadable", Tr.revision)
                color: Theme.destructive
                wrapMode: Text.WordWrap
            }
            RowLayout {
                spacing: 6
                Icon {
                    width: 14
                    height: 14
                    symbol: "lock.shield"
                    color: Theme.secondaryText
                }
                Label {
                    Layout.fillWidth: true
                    text: Tr.t("provider.keychain.footer", Tr.revision)
                    color: Theme.secondaryText
                    font.pointSize: Qt.application.font.pointSize * 0.85
                    wrapMode: Text.WordWrap
                }
            }

            SectionHeader {
                Layout.topMargin: 14
                title: Tr.t("provider.section.models", Tr.revision)
                detail: Tr.t("provider.models.detail", Tr.revision)
                infoLabel: Tr.t("provider.models.info", Tr.revision)
                Spinner {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    running: sheet.editor.isFetchingModels
                    visible: running
                    color: Theme.secondaryText
                }
                ThemedButton {
                    objectName: "fetchButton"
                    flat: true
                    enabled: sheet.editor.canFetch
                    icon.source: sheet.editor.isFetchingModels ? "" : "qrc:/icons/tabler/outline/refresh.svg"
                    // The icon is drawn in the text's colour, which the dark palette keeps light.
                    icon.color: enabled ? Theme.text : Theme.secondaryText
                    text: Tr.t(sheet.editor.isFetchingModels ? "provider.syncing" : "provider.sync", Tr.revision)
                    onClicked: {
                        sheet.forceActiveFocus()
                        sheet.editor.fetchModels()
                    }
                }
            }
            TextArea {
                id: linesArea
                objectName: "modelLinesArea"
                Layout.fillWidth: true
                Layout.minimumHeight: 150
                font.family: "monospace"
                wrapMode: TextEdit.NoWrap
                Component.onCompleted: text = sheet.editor.modelLines
                onTextChanged: if (text !== sheet.editor.modelLines) sheet.editor.modelLines = text
                Connections {
                    target: sheet.editor
                    function onModelLinesChanged() {
                        if (linesArea.text !== sheet.editor.modelLines)
                            linesArea.text = sheet.editor.modelLines
                    }
                }
            }
            // The models the lines describe, read as names rather than "id|name" text.
            Column {
                objectName: "modelRows"
                Layout.fillWidth: true
                spacing: 2
                Repeater {
                    model: sheet.editor.modelRows
                    delegate: RowLayout {
                        id: modelRow
                        required property var modelData
                        objectName: "modelRow"
                        width: parent.width
                        spacing: 6
                        Label {
                            text: modelRow.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            Layout.maximumWidth: implicitWidth
                            Layout.fillWidth: true
                        }
                        Label {
                            visible: modelRow.modelData.id !== modelRow.modelData.name
                            text: modelRow.modelData.id
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: "monospace"
                            font.pointSize: Qt.application.font.pointSize * 0.8
                            color: Theme.secondaryText
                            Layout.fillWidth: true
                        }
                        Item {
                            Layout.fillWidth: true
                            visible: modelRow.modelData.id === modelRow.modelData.name
                        }
                        Icon {
                            visible: modelRow.modelData.vision
                            width: 13
                            height: 13
                            symbol: "eye"
                            color: Theme.secondaryText
                        }
                        Icon {
                            visible: modelRow.modelData.reasoning
                            width: 13
                            height: 13
                            symbol: "brain"
                            color: Theme.secondaryText
                        }
                    }
                }
            }
            RowLayout {
                visible: sheet.editor.syncMessage !== ""
                spacing: 6
                Icon {
                    width: 12
                    height: 12
                    symbol: "checkmark.circle.fill"
                    color: "#34C759"
                }
                Label {
                    objectName: "syncMessage"
                    text: sheet.editor.syncMessage
                    color: "#34C759"
                    font.pointSize: Qt.application.font.pointSize * 0.85
                }
            }
            Item { Layout.preferredHeight: 16 }
        }
    }

    Dialog {
        id: errorDialog
        objectName: "errorDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        visible: sheet.editor.errorMessage !== ""
        title: Tr.t("provider.error.title", Tr.revision)
        width: Math.min(420, sheet.width - 40)
        Label {
            objectName: "errorText"
            width: errorDialog.availableWidth
            text: sheet.editor.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
        standardButtons: Dialog.Ok
        onClosed: sheet.editor.dismissError()
    }

    Popup {
        id: importSheet
        objectName: "importSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnEscape
        width: Math.min(560, sheet.width)
        height: Math.min(560, sheet.height)
        padding: 0
        visible: sheet.editor.importModel !== null
        contentItem: Loader {
            active: sheet.editor.importModel !== null
            sourceComponent: Component {
                ModelImportSheet {
                    sheetModel: sheet.editor.importModel
                    onCancelled: sheet.editor.closeImport()
                }
            }
        }
        onClosed: sheet.editor.closeImport()
    }
}
