import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui
import Halvern.Settings

// The persona editor: name, details and the system prompt, on copies until Save. A failed save
// keeps the sheet with what was typed and says why; only a saved entry closes it.
Rectangle {
    id: sheet
    objectName: "personaEditorSheet"
    required property PersonaEditorModel editor
    signal done()

    color: Theme.background
    radius: 12
    implicitWidth: 520
    implicitHeight: 560

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 8
            ThemedButton {
                objectName: "cancelButton"
                text: Tr.t("common.cancel", Tr.revision)
                flat: true
                onClicked: sheet.done()
            }
            Label {
                objectName: "editorTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t(sheet.editor.titleKey, Tr.revision)
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            ThemedButton {
                objectName: "saveButton"
                text: Tr.t("common.save", Tr.revision)
                font.weight: Font.DemiBold
                enabled: sheet.editor.canSave
                highlighted: true
                onClicked: if (sheet.editor.save()) sheet.done()
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                x: 20
                width: scroll.availableWidth - 40
                spacing: 18

                GroupedSection {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    TextField {
                        objectName: "nameField"
                        Layout.fillWidth: true
                        placeholderText: Tr.t("persona.name.placeholder", Tr.revision)
                        text: sheet.editor.name
                        onTextEdited: sheet.editor.name = text
                    }
                    TextArea {
                        objectName: "detailsField"
                        Layout.fillWidth: true
                        placeholderText: Tr.t("persona.details.placeholder", Tr.revision)
                        text: sheet.editor.details
                        wrapMode: TextEdit.Wrap
                        onTextChanged: if (text !== sheet.editor.details) sheet.editor.details = text
                    }
                }

                GroupedSection {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 20
                    header: SectionHeader { title: Tr.t("chatOptions.systemPrompt", Tr.revision) }
                    ScrollView {
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.max(160, promptField.implicitHeight)
                        Layout.minimumHeight: 160
                        TextArea {
                            id: promptField
                            objectName: "promptField"
                            text: sheet.editor.prompt
                            wrapMode: TextEdit.Wrap
                            background: null
                            onTextChanged: if (text !== sheet.editor.prompt) sheet.editor.prompt = text
                        }
                    }
                }
            }
        }
    }

    NoticeDialog {
        objectName: "saveErrorAlert"
        parent: Overlay.overlay
        shown: sheet.editor.errorMessage.length > 0
        text: sheet.editor.errorMessage
        onDismissed: sheet.editor.dismissError()
    }
}
