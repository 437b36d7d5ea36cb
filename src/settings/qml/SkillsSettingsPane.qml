import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// The skills pane: built-in and installed skills with their switches, the four install sources,
// the folder picker, the install and detail sheets, the removal confirmation and the error alert.
Rectangle {
    id: pane
    objectName: "skillsSettingsPane"
    required property SkillsSettingsModel model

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
                text: Tr.t("skills.title", Tr.revision)
                font.pointSize: Qt.application.font.pointSize * 1.4
                font.weight: Font.DemiBold
            }

            GroupedSection {
                objectName: "builtinSection"
                Layout.fillWidth: true
                title: Tr.t("skills.section.builtin", Tr.revision)
                footer: Tr.t("skills.footer", Tr.revision)
                Repeater {
                    model: pane.model.builtinSkills
                    delegate: SkillRow {
                        required property var modelData
                        Layout.fillWidth: true
                        settings: pane.model
                        skill: modelData
                    }
                }
            }

            GroupedSection {
                objectName: "installedSection"
                Layout.fillWidth: true
                Layout.bottomMargin: 20
                title: Tr.t("skills.section.installed", Tr.revision)
                Label {
                    objectName: "emptyText"
                    Layout.fillWidth: true
                    visible: pane.model.installedSkills.length === 0
                    text: Tr.t("skills.installed.empty", Tr.revision)
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
                Repeater {
                    model: pane.model.installedSkills
                    delegate: SkillRow {
                        required property var modelData
                        Layout.fillWidth: true
                        settings: pane.model
                        skill: modelData
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    ThemedButton {
                        objectName: "installFolderButton"
                        text: Tr.t("skills.install.folder", Tr.revision)
                        font.pixelSize: 12
                        onClicked: folderPicker.open()
                    }
                    ThemedButton {
                        objectName: "installOfficialButton"
                        text: Tr.t("skills.install.official", Tr.revision)
                        font.pixelSize: 12
                        onClicked: pane.model.openInstall("official")
                    }
                    ThemedButton {
                        objectName: "installGitHubButton"
                        text: Tr.t("skills.install.github", Tr.revision)
                        font.pixelSize: 12
                        onClicked: pane.model.openInstall("github")
                    }
                    ThemedButton {
                        objectName: "installIndexButton"
                        text: Tr.t("skills.install.index", Tr.revision)
                        font.pixelSize: 12
                        onClicked: pane.model.openInstall("index")
                    }
                }
            }
        }
    }

    // One folder; a cancelled or failed choice opens nothing.
    FilePicker {
        id: folderPicker
        objectName: "skillFolderPicker"
        fileMode: FilePicker.OpenFolder
        currentFolder: pane.model.folderPickerStart
        onAccepted: pane.model.openFolderInstall(selectedFolder)
    }

    Popup {
        objectName: "installPopup"
        parent: Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        width: Math.min(600, pane.width - 24)
        height: Math.min(520, pane.height - 24)
        padding: 0
        visible: pane.model.installSheet !== null
        contentItem: Loader {
            active: pane.model.installSheet !== null
            sourceComponent: Component {
                SkillInstallSheet {
                    sheet: pane.model.installSheet
                    onDone: pane.model.closeInstall()
                }
            }
        }
    }

    Popup {
        objectName: "detailPopup"
        parent: Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        width: Math.min(620, pane.width - 24)
        height: Math.min(560, pane.height - 24)
        padding: 0
        visible: pane.model.detailSheet !== null
        contentItem: Loader {
            active: pane.model.detailSheet !== null
            sourceComponent: Component {
                SkillDetailSheet {
                    detail: pane.model.detailSheet
                    onDone: pane.model.closeDetail()
                }
            }
        }
    }

    ConfirmationDialog {
        objectName: "removeDialog"
        cancelName: "cancelRemoveButton"
        actionName: "confirmRemoveButton"
        destructive: true
        width: Math.min(420, pane.width - 40)
        title: Tr.t("skills.remove.title", Tr.revision)
        message: pane.model.removeMessage
        actionText: Tr.t("common.delete", Tr.revision)
        shown: pane.model.hasRemoveCandidate
        onConfirmed: pane.model.confirmRemove()
        onDismissed: pane.model.cancelRemove()
    }

    Dialog {
        id: errorDialog
        objectName: "errorDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        visible: pane.model.errorMessage !== ""
        title: Tr.t("skills.error.title", Tr.revision)
        width: Math.min(420, pane.width - 40)
        Label {
            objectName: "errorText"
            width: errorDialog.availableWidth
            text: pane.model.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            ThemedButton {
                text: Tr.t("common.ok", Tr.revision)
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onClosed: pane.model.dismissError()
    }
}
