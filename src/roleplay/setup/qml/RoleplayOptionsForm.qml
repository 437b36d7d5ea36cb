import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// The story options: title and chapter, scenario, world, author's note, mode and limit,
// affection, reply length, models and the read-only cast, with Cancel and Save. The host shows
// it in a sheet and closes that on the view's closeRequested.
Item {
    id: form
    objectName: "optionsForm"
    required property RoleplayOptionsView view

    implicitWidth: 620
    implicitHeight: 720

    readonly property bool dismissable: !view.isDirty && !view.isSaving

    readonly property var lengths: [
        { raw: "brief", key: "roleplay.length.brief" },
        { raw: "normal", key: "roleplay.length.normal" },
        { raw: "detailed", key: "roleplay.length.detailed" }
    ]

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            ThemedButton {
                objectName: "cancelButton"
                text: Tr.t("common.cancel", Tr.revision)
                enabled: !form.view.isSaving
                onClicked: form.view.cancel()
            }
            Label {
                objectName: "sheetTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t("roleplay.options.title", Tr.revision)
                font.weight: Font.DemiBold
                font.pixelSize: 15
                color: Theme.text
            }
            Spinner {
                objectName: "savingIndicator"
                visible: form.view.isSaving
                running: visible
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                color: Theme.secondaryText
            }
            ThemedButton {
                objectName: "saveButton"
                visible: !form.view.isSaving
                highlighted: true
                font.weight: Font.DemiBold
                text: Tr.t("common.save", Tr.revision)
                enabled: form.view.canSave
                onClicked: form.view.save()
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
                spacing: 16

                RoleplayFormSection {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    header: Tr.t("roleplay.options.titleField", Tr.revision)
                    TextField {
                        objectName: "titleField"
                        Layout.fillWidth: true
                        placeholderText: Tr.t("roleplay.options.titleField", Tr.revision)
                        text: form.view.title
                        onTextEdited: form.view.title = text
                    }
                    TextField {
                        objectName: "chapterField"
                        Layout.fillWidth: true
                        visible: form.view.storyMode
                        placeholderText: Tr.t("roleplay.options.chapter", Tr.revision)
                        text: form.view.chapterTitle
                        onTextEdited: form.view.chapterTitle = text
                    }
                }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    header: Tr.t("roleplay.setup.scenario", Tr.revision)
                    footer: Tr.t("roleplay.setup.scenario.footer", Tr.revision)
                    RoleplayTextEditor {
                        objectName: "scenarioEditor"
                        Layout.fillWidth: true
                        minHeight: 80
                        placeholder: Tr.t("roleplay.setup.scenario.placeholder", Tr.revision)
                        text: form.view.scenario
                        onTextChanged: form.view.scenario = text
                    }
                }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    header: Tr.t("roleplay.setup.world", Tr.revision)
                    footer: Tr.t("roleplay.setup.world.footer", Tr.revision)
                    RoleplayTextEditor {
                        objectName: "worldEditor"
                        Layout.fillWidth: true
                        minHeight: 64
                        placeholder: Tr.t("roleplay.setup.world.placeholder", Tr.revision)
                        text: form.view.worldInfo
                        onTextChanged: form.view.worldInfo = text
                    }
                }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    header: Tr.t("roleplay.options.note", Tr.revision)
                    footer: Tr.t("roleplay.options.note.footer", Tr.revision)
                    RoleplayTextEditor {
                        objectName: "noteEditor"
                        Layout.fillWidth: true
                        minHeight: 56
                        placeholder: Tr.t("roleplay.options.note.placeholder", Tr.revision)
                        text: form.view.authorNote
                        onTextChanged: form.view.authorNote = text
                    }
                }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    header: Tr.t("roleplay.setup.mode", Tr.revision)
                    footer: Tr.t(form.view.storyMode ? "roleplay.setup.storyMode.footer"
                                                     : "roleplay.setup.strategy.footer", Tr.revision)
                    ThemedSwitch {
                        objectName: "storyModeSwitch"
                        text: Tr.t("roleplay.setup.storyMode", Tr.revision)
                        checked: form.view.storyMode
                        onToggled: form.view.storyMode = checked
                    }
                    RowLayout {
                        objectName: "limitRow"
                        Layout.fillWidth: true
                        visible: form.view.storyMode
                        Label {
                            Layout.fillWidth: true
                            text: Tr.format("roleplay.options.messageLimit %lld", [form.view.storyAutoReplyLimit],
                                            Tr.revision)
                            color: Theme.text
                        }
                        SpinBox {
                            objectName: "limitStepper"
                            from: 2
                            to: 20
                            value: form.view.storyAutoReplyLimit
                            onValueModified: form.view.storyAutoReplyLimit = value
                        }
                    }
                    RoleplayStrategyPicker {
                        objectName: "strategyPicker"
                        Layout.fillWidth: true
                        visible: !form.view.storyMode
                        current: form.view.replyStrategy
                        onChosen: raw => form.view.replyStrategy = raw
                    }
                }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    footer: Tr.t("roleplay.affection.footer", Tr.revision)
                    ThemedSwitch {
                        objectName: "affectionSwitch"
                        text: Tr.t("roleplay.affection.title", Tr.revision)
                        checked: form.view.affectionEnabled
                        onToggled: form.view.affectionEnabled = checked
                    }
                }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    footer: Tr.t("roleplay.options.replyLength.footer", Tr.revision)
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: Tr.t("roleplay.options.replyLength", Tr.revision)
                            color: Theme.text
                        }
                        ComboBox {
                            objectName: "lengthPicker"
                            Layout.preferredWidth: 220
                            model: form.lengths.map(l => Tr.t(l.key, Tr.revision))
                            currentIndex: form.lengths.findIndex(l => l.raw === form.view.replyLength)
                            onActivated: index => form.view.replyLength = form.lengths[index].raw
                        }
                    }
                }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    header: Tr.t("roleplay.setup.model", Tr.revision)
                    footer: Tr.t(form.view.storyMode ? "roleplay.setup.narratorModel.footer"
                                                     : "roleplay.options.model.footer", Tr.revision)
                            + "\n" + Tr.t("roleplay.options.judgeModel.footer", Tr.revision)
                    Label {
                        objectName: "noModels"
                        visible: form.view.showsNoModels
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: Tr.t("roleplay.setup.noModels", Tr.revision)
                        color: Theme.secondaryText
                    }
                    RoleplayModelPicker {
                        objectName: "characterModelPicker"
                        Layout.fillWidth: true
                        visible: !form.view.showsNoModels
                        label: Tr.t("roleplay.setup.characterModel", Tr.revision)
                        rows: form.view.modelRows
                        current: form.view.model
                        onChosen: id => form.view.model = id
                    }
                    RoleplayModelPicker {
                        objectName: "narratorModelPicker"
                        Layout.fillWidth: true
                        visible: !form.view.showsNoModels && form.view.storyMode
                        label: Tr.t("roleplay.setup.narratorModel", Tr.revision)
                        rows: form.view.narratorRows
                        current: form.view.narratorModel
                        onChosen: id => form.view.narratorModel = id
                    }
                    RoleplayModelPicker {
                        objectName: "judgeModelPicker"
                        Layout.fillWidth: true
                        visible: !form.view.showsNoModels
                        label: Tr.t("roleplay.options.judgeModel", Tr.revision)
                        rows: form.view.judgeRows
                        current: form.view.judgeModel
                        onChosen: id => form.view.judgeModel = id
                    }
                }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 20
                    header: Tr.t("roleplay.options.participants", Tr.revision)
                    Repeater {
                        model: form.view.participantRows
                        delegate: RowLayout {
                            required property var modelData
                            objectName: "participant_" + modelData.id
                            Layout.fillWidth: true
                            spacing: 10
                            RoleplayAvatarView {
                                name: modelData.name
                                avatar: modelData.avatar
                                size: 30
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    spacing: 6
                                    Label {
                                        text: modelData.name
                                        textFormat: Text.PlainText
                                        color: Theme.text
                                    }
                                    Label {
                                        objectName: "playerBadge"
                                        visible: modelData.isUser
                                        text: Tr.t("roleplay.options.playerBadge", Tr.revision)
                                        font.pixelSize: 10
                                        font.weight: Font.DemiBold
                                        color: Theme.secondaryText
                                        leftPadding: 5
                                        rightPadding: 5
                                        topPadding: 1
                                        bottomPadding: 1
                                        background: Rectangle {
                                            radius: height / 2
                                            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
                                        }
                                    }
                                }
                                Label {
                                    Layout.fillWidth: true
                                    visible: modelData.detail.length > 0
                                    text: modelData.detail
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    color: Theme.secondaryText
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // Cancel on unsaved text asks first; the discard closes the sheet without saving.
    signal discarded()
    RoleplayDiscardDialog {
        objectName: "discardDialog"
        shown: form.view.showingDiscardConfirm
        onKeep: form.view.showingDiscardConfirm = false
        onDiscard: {
            form.view.showingDiscardConfirm = false
            form.discarded()
        }
    }
    NoticeDialog {
        objectName: "errorAlert"
        title: Tr.t("roleplay.options.error.title", Tr.revision)
        shown: form.view.errorText.length > 0
        text: form.view.errorText
        onDismissed: form.view.dismissError()
    }
}
