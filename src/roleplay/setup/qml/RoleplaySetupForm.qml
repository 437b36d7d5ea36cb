import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// The new-story form: AI characters and player (each chosen on a pushed picker page), scenario,
// world, mode, models and title, with Cancel and Start. The host shows it in a sheet and closes
// that on the view's closeRequested.
Item {
    id: form
    objectName: "setupForm"
    required property RoleplaySetupView view

    implicitWidth: 620
    implicitHeight: 720

    // The sheet may be closed other than through its buttons only without text or a request.
    readonly property bool dismissable: !view.hasDraftText && !view.isCreating

    StackView {
        id: stack
        objectName: "setupStack"
        anchors.fill: parent
        initialItem: formPage
    }

    Component {
        id: pickerPage
        ColumnLayout {
            id: pushed
            property RoleplayRolePicker picker
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                ThemedButton {
                    objectName: "pickerBack"
                    text: "‹"
                    onClicked: stack.pop()
                }
                Label {
                    Layout.fillWidth: true
                    text: Tr.t(pushed.picker.screenTitle, Tr.revision)
                    font.weight: Font.DemiBold
                    font.pixelSize: 15
                    color: Theme.text
                }
            }
            RoleplayRolePickerPage {
                Layout.fillWidth: true
                Layout.fillHeight: true
                picker: pushed.picker
                onDone: stack.pop()
            }
        }
    }

    Component {
        id: formPage
        ColumnLayout {
            spacing: 0
            enabled: true

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                ThemedButton {
                    objectName: "cancelButton"
                    text: Tr.t("common.cancel", Tr.revision)
                    enabled: !form.view.isCreating
                    onClicked: form.view.cancel()
                }
                Label {
                    objectName: "sheetTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: Tr.t(form.view.storyMode ? "roleplay.setup.storyTitle" : "roleplay.setup.groupTitle",
                               Tr.revision)
                    font.weight: Font.DemiBold
                    font.pixelSize: 15
                    color: Theme.text
                }
                Spinner {
                    objectName: "creatingIndicator"
                    visible: form.view.isCreating
                    running: visible
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    color: Theme.secondaryText
                }
                ThemedButton {
                    objectName: "startButton"
                    visible: !form.view.isCreating
                    highlighted: true
                    font.weight: Font.DemiBold
                    text: Tr.t("roleplay.setup.start", Tr.revision)
                    enabled: form.view.canStart
                    onClicked: form.view.start()
                }
            }

            ScrollView {
                id: scroll
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                clip: true
                enabled: !form.view.isCreating

                ColumnLayout {
                    x: 20
                    width: scroll.availableWidth - 40
                    spacing: 16

                    RoleplayFormSection {
                        objectName: "charactersSection"
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        header: Tr.t("roleplay.setup.aiCharacters", Tr.revision)
                        footer: form.view.countText
                        Spinner {
                            Layout.alignment: Qt.AlignHCenter
                            visible: form.view.libraryEmpty && form.view.isLoadingLibrary
                            running: visible
                            color: Theme.secondaryText
                        }
                        Label {
                            objectName: "libraryStatus"
                            Layout.fillWidth: true
                            visible: form.view.libraryEmpty && !form.view.isLoadingLibrary
                            wrapMode: Text.WordWrap
                            font.pixelSize: 12
                            text: form.view.loadError.length > 0 ? form.view.loadError
                                                                  : Tr.t("roleplay.setup.emptyLibrary", Tr.revision)
                            color: form.view.loadError.length > 0 ? Theme.destructive : Theme.secondaryText
                        }
                        Repeater {
                            model: form.view.selectedRoleRows
                            delegate: RowLayout {
                                required property var modelData
                                objectName: "chosenRole_" + modelData.id
                                Layout.fillWidth: true
                                spacing: 12
                                RoleplayRoleLabel {
                                    Layout.fillWidth: true
                                    name: modelData.name
                                    description: modelData.description
                                    avatar: modelData.avatar
                                }
                                Label {
                                    objectName: "leadBadge"
                                    visible: modelData.isLead
                                    text: Tr.t("roleplay.setup.lead", Tr.revision)
                                    font.pixelSize: 10
                                    font.weight: Font.DemiBold
                                    color: Theme.accent
                                    leftPadding: 7
                                    rightPadding: 7
                                    topPadding: 3
                                    bottomPadding: 3
                                    background: Rectangle {
                                        radius: height / 2
                                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                                    }
                                }
                                ToolButton {
                                    objectName: "removeRole"
                                    Layout.preferredWidth: 36
                                    Layout.preferredHeight: 36
                                    Accessible.name: modelData.removeLabel
                                    contentItem: Icon {
                                        symbol: "minus.circle.fill"
                                        color: Theme.destructive
                                    }
                                    background: Item {}
                                    onClicked: form.view.removeRole(modelData.id)
                                }
                            }
                        }
                        ItemDelegate {
                            objectName: "addCharacters"
                            Layout.fillWidth: true
                            visible: !form.view.libraryEmpty
                            padding: 4
                            background: Item {}
                            contentItem: RowLayout {
                                spacing: 8
                                Icon {
                                    Layout.preferredWidth: 20
                                    Layout.preferredHeight: 20
                                    symbol: "plus.circle.fill"
                                    color: Theme.accent
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: Tr.t(form.view.aiRoleIDs.length === 0 ? "roleplay.setup.addCharacters"
                                                                                : "roleplay.setup.editCharacters",
                                               Tr.revision)
                                    color: Theme.accent
                                }
                            }
                            onClicked: stack.push(pickerPage, { picker: form.view.aiPicker })
                        }
                    }

                    RoleplayFormSection {
                        objectName: "playerSection"
                        Layout.fillWidth: true
                        header: Tr.t("roleplay.setup.player", Tr.revision)
                        ItemDelegate {
                            objectName: "playerRow"
                            Layout.fillWidth: true
                            padding: 4
                            background: Item {}
                            contentItem: RowLayout {
                                Label {
                                    Layout.fillWidth: true
                                    text: Tr.t("roleplay.setup.youPlay", Tr.revision)
                                    color: Theme.text
                                }
                                Label {
                                    objectName: "playerName"
                                    text: form.view.playerName
                                    color: Theme.secondaryText
                                    elide: Text.ElideRight
                                    Layout.maximumWidth: 240
                                }
                                Icon {
                                    Layout.preferredWidth: 14
                                    Layout.preferredHeight: 14
                                    symbol: "chevron.right"
                                    color: Theme.secondaryText
                                }
                            }
                            onClicked: stack.push(pickerPage, { picker: form.view.playerPicker })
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
                        header: Tr.t("roleplay.setup.mode", Tr.revision)
                        footer: Tr.t(form.view.storyMode ? "roleplay.setup.storyMode.footer"
                                                         : "roleplay.setup.strategy.footer", Tr.revision)
                        ThemedSwitch {
                            objectName: "storyModeSwitch"
                            text: Tr.t("roleplay.setup.storyMode", Tr.revision)
                            checked: form.view.storyMode
                            onToggled: form.view.storyMode = checked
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
                        header: Tr.t("roleplay.setup.model", Tr.revision)
                        footer: Tr.t(form.view.storyMode ? "roleplay.setup.narratorModel.footer"
                                                         : "roleplay.setup.model.footer", Tr.revision)
                        Label {
                            objectName: "noModels"
                            visible: !form.view.hasModels
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: Tr.t("roleplay.setup.noModels", Tr.revision)
                            color: Theme.secondaryText
                        }
                        RoleplayModelPicker {
                            objectName: "characterModelPicker"
                            Layout.fillWidth: true
                            visible: form.view.hasModels
                            label: Tr.t("roleplay.setup.characterModel", Tr.revision)
                            rows: form.view.modelRows
                            current: form.view.model
                            onChosen: id => form.view.model = id
                        }
                        RoleplayModelPicker {
                            objectName: "narratorModelPicker"
                            Layout.fillWidth: true
                            visible: form.view.hasModels && form.view.storyMode
                            label: Tr.t("roleplay.setup.narratorModel", Tr.revision)
                            rows: form.view.narratorRows
                            current: form.view.narratorModel
                            onChosen: id => form.view.narratorModel = id
                        }
                    }

                    RoleplayFormSection {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 20
                        footer: Tr.t("roleplay.setup.title.footer", Tr.revision)
                        TextField {
                            objectName: "titleField"
                            Layout.fillWidth: true
                            placeholderText: form.view.titlePrompt
                            text: form.view.title
                            onTextEdited: form.view.title = text
                            Accessible.name: Tr.t("roleplay.setup.titleField", Tr.revision)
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
        title: Tr.t("roleplay.setup.error.title", Tr.revision)
        shown: form.view.errorText.length > 0
        text: form.view.errorText
        onDismissed: form.view.dismissError()
    }
}
