import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// The general pane's form: personal, chat, data and about sections. Rows write their preference
// at once; the linked rows ask the pane to push their page.
Rectangle {
    id: form
    objectName: "generalSettingsForm"
    required property MacGeneralSettingsModel model
    // "language", "font", "personas" or "privacy".
    signal pageRequested(string page)

    color: Theme.background
    implicitWidth: 640
    implicitHeight: 720

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            x: 28
            width: Math.min(720, scroll.availableWidth - 56)
            spacing: 18

            Label {
                objectName: "pageTitle"
                Layout.topMargin: 20
                text: Tr.t("mac.settings.general", Tr.revision)
                font.pointSize: Qt.application.font.pointSize * 1.4
                font.weight: Font.DemiBold
            }

            GroupedSection {
                objectName: "personalSection"
                Layout.fillWidth: true
                title: Tr.t("settings.section.personal", Tr.revision)
                SettingsRow {
                    objectName: "languageRow"
                    label: Tr.t("settings.language", Tr.revision)
                    linked: true
                    onActivated: form.pageRequested("language")
                }
                SettingsRow {
                    objectName: "fontRow"
                    label: Tr.t("settings.font", Tr.revision)
                    value: form.model.fontRowValue
                    linked: true
                    onActivated: form.pageRequested("font")
                }
                SettingsRow {
                    label: Tr.t("settings.network", Tr.revision)
                    ThemedSwitch {
                        objectName: "networkSwitch"
                        checked: form.model.networkAccess
                        onToggled: form.model.networkAccess = checked
                    }
                }
                SettingsRow {
                    label: Tr.t("settings.showMascot", Tr.revision)
                    ThemedSwitch {
                        objectName: "mascotSwitch"
                        checked: form.model.showsMascot
                        onToggled: form.model.showsMascot = checked
                    }
                }
            }

            GroupedSection {
                objectName: "chatSection"
                Layout.fillWidth: true
                title: Tr.t("settings.section.chat", Tr.revision)
                footer: Tr.t("settings.newChatModel.footer", Tr.revision)
                SettingsRow {
                    label: Tr.t("settings.newChatModel", Tr.revision)
                    ComboBox {
                        objectName: "newChatModelPicker"
                        implicitWidth: 220
                        textRole: "label"
                        valueRole: "value"
                        model: [
                            { value: "last", label: Tr.t("settings.newChatModel.last", Tr.revision) },
                            { value: "server", label: Tr.t("settings.newChatModel.server", Tr.revision) }
                        ]
                        // A stored value that names neither option selects none.
                        currentIndex: form.model.newChatModelIndex
                        onActivated: index => form.model.newChatModel = valueAt(index)
                    }
                }
                SettingsRow {
                    objectName: "personasRow"
                    label: Tr.t("persona.title", Tr.revision)
                    linked: true
                    onActivated: form.pageRequested("personas")
                }
            }

            GroupedSection {
                objectName: "dataSection"
                Layout.fillWidth: true
                title: Tr.t("settings.section.data", Tr.revision)
                footer: Tr.t("settings.footer", Tr.revision)
                SettingsRow {
                    label: Tr.t("settings.storage", Tr.revision)
                    value: form.model.storageValue
                }
                SettingsRow {
                    objectName: "conversationCountRow"
                    label: Tr.t("tab.chats", Tr.revision)
                    value: form.model.conversationCount
                }
                SettingsRow {
                    objectName: "mediaCountRow"
                    label: Tr.t("settings.stats.media", Tr.revision)
                    value: form.model.mediaCount
                }
                ThemedButton {
                    objectName: "clearButton"
                    flat: true
                    text: Tr.t("settings.clear", Tr.revision)
                    destructive: true
                    onClicked: form.model.requestClear()
                }
            }

            GroupedSection {
                objectName: "aboutSection"
                Layout.fillWidth: true
                Layout.bottomMargin: 24
                SettingsRow {
                    objectName: "versionRow"
                    label: Tr.t("settings.version", Tr.revision)
                    value: form.model.versionText
                }
                SettingsRow {
                    label: Tr.t("update.auto", Tr.revision)
                    ThemedSwitch {
                        objectName: "automaticUpdatesSwitch"
                        // Always the updater's own value, never a copy.
                        checked: form.model.updater.automaticUpdateChecks
                        onToggled: form.model.updater.automaticUpdateChecks = checked
                    }
                }
                CheckForUpdatesButton {
                    updater: form.model.updater
                }
                SettingsRow {
                    objectName: "privacyRow"
                    label: Tr.t("settings.privacy", Tr.revision)
                    linked: true
                    onActivated: form.pageRequested("privacy")
                }
            }
        }
    }
}
