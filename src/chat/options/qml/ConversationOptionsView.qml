import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// The conversation options sheet: pick a persona (which writes its prompt into the system
// prompt) or edit the system prompt by hand, and revoke saved permission rules. There is no
// cancel: every change goes straight into the conversation, and Done only closes the sheet.
// Up while the screen's `showingOptions` is true; closing clears it.
Popup {
    id: sheet

    property ChatView view
    readonly property alias options: optionsModel
    readonly property real baseSize: Qt.application.font.pointSize

    objectName: "conversationOptionsSheet"
    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    width: 500
    height: 560
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    visible: view !== null && view.showingOptions
    onClosed: optionsModel.close()

    background: Rectangle {
        color: Theme.background
        radius: 12
        border.width: 1
        border.color: Theme.separator
    }

    ConversationOptionsModel {
        id: optionsModel
        view: sheet.view
    }

    // Return is the Done button's, except in the editor, where it breaks the line.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened && !promptEditor.activeFocus
        onActivated: sheet.close()
    }

    contentItem: ColumnLayout {
        spacing: 0

        Label {
            objectName: "optionsTitle"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 18
            Layout.bottomMargin: 4
            text: Tr.t("chat.options.title", Tr.revision)
            font.pointSize: sheet.baseSize * 1.1
            font.weight: Font.DemiBold
            elide: Text.ElideRight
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

                Item { implicitHeight: 6 }

                GroupedSection {
                    objectName: "personaSection"
                    Layout.fillWidth: true
                    header: SectionHeader {
                        title: Tr.t("chatOptions.persona", Tr.revision)
                    }

                    Label {
                        objectName: "personaEmpty"
                        visible: optionsModel.count === 0
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        Layout.bottomMargin: 6
                        text: Tr.t("chatOptions.persona.empty", Tr.revision)
                        font.pointSize: sheet.baseSize * 0.95
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }

                    Repeater {
                        model: optionsModel

                        AbstractButton {
                            id: personaRow
                            required property int index
                            required property string name
                            required property string details
                            required property bool isSelected

                            objectName: "personaRow" + index
                            Layout.fillWidth: true
                            Accessible.name: name
                            Accessible.checkable: true
                            Accessible.checked: isSelected
                            onClicked: optionsModel.applyPersona(index)

                            background: Item {
                                Rectangle {
                                    visible: personaRow.index > 0
                                    width: parent.width
                                    height: 1
                                    color: Theme.separator
                                }
                            }
                            contentItem: RowLayout {
                                spacing: 8
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    Layout.topMargin: 7
                                    Layout.bottomMargin: 7
                                    spacing: 2
                                    Label {
                                        objectName: "personaName"
                                        Layout.fillWidth: true
                                        text: personaRow.name
                                        color: Theme.text
                                        elide: Text.ElideRight
                                    }
                                    Label {
                                        objectName: "personaDetails"
                                        Layout.fillWidth: true
                                        visible: personaRow.details.length > 0
                                        text: personaRow.details
                                        font.pointSize: sheet.baseSize * 0.85
                                        color: Theme.secondaryText
                                        wrapMode: Text.Wrap
                                    }
                                }
                                Icon {
                                    objectName: "personaCheck"
                                    visible: personaRow.isSelected
                                    symbol: "checkmark"
                                    color: Theme.accent
                                    Layout.preferredWidth: 14
                                    Layout.preferredHeight: 14
                                }
                            }
                        }
                    }
                }

                GroupedSection {
                    objectName: "systemPromptSection"
                    Layout.fillWidth: true
                    header: SectionHeader {
                        title: Tr.t("chatOptions.systemPrompt", Tr.revision)
                        detail: Tr.t("chatOptions.systemPrompt.detail", Tr.revision)
                        infoLabel: Tr.t("chatOptions.systemPrompt.info", Tr.revision)
                    }

                    TextArea {
                        id: promptEditor
                        objectName: "systemPromptEditor"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 150
                        leftPadding: 0
                        rightPadding: 0
                        wrapMode: TextEdit.Wrap
                        background: null
                        text: optionsModel.systemPrompt
                        onTextChanged: if (text !== optionsModel.systemPrompt) optionsModel.systemPrompt = text
                    }
                }

                AllowedPermissionsSection {
                    objectName: "allowedPermissionsSection"
                    Layout.fillWidth: true
                    view: sheet.view
                }

                Item { implicitHeight: 2 }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            Item { Layout.fillWidth: true }
            Button {
                objectName: "optionsDoneButton"
                text: Tr.t("common.done", Tr.revision)
                highlighted: true
                onClicked: sheet.close()
            }
        }
    }
}
