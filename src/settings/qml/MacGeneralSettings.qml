import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// The general pane with its own navigation stack: the form at the root, the language, font,
// persona and privacy pages pushed over it, and the clear-all-data confirmation.
Rectangle {
    id: pane
    objectName: "generalSettingsPane"
    required property MacGeneralSettingsModel model

    color: Theme.background
    implicitWidth: 680
    implicitHeight: 620

    function push(page) {
        if (page === "language")
            stack.push(languagePage)
        else if (page === "font")
            stack.push(fontPage)
        else if (page === "personas")
            stack.push(personaPage)
        else if (page === "privacy")
            stack.push(privacyPage)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ToolButton {
            objectName: "backButton"
            visible: stack.depth > 1
            Layout.leftMargin: 16
            Layout.topMargin: 8
            text: "‹ " + Tr.t("common.back", Tr.revision)
            onClicked: stack.pop()
        }

        StackView {
            id: stack
            objectName: "generalStack"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            initialItem: GeneralSettingsForm {
                model: pane.model
                onPageRequested: page => pane.push(page)
            }
        }
    }

    Component { id: languagePage; LanguageSettingsPage {} }
    Component { id: fontPage; FontSettingsPage {} }
    Component { id: personaPage; PersonaLibraryPage { model: pane.model.makePersonaLibraryModel() } }
    Component { id: privacyPage; PrivacyPolicyPage { webURL: pane.model.privacyPolicyWebURL } }

    Dialog {
        id: clearDialog
        objectName: "clearDialog"
        anchors.centerIn: parent
        modal: true
        width: 420
        title: Tr.t("settings.clear.confirm", Tr.revision)
        closePolicy: Popup.CloseOnEscape
        readonly property bool shown: pane.model.showingClearConfirmation
        onShownChanged: shown ? open() : close()
        // However it goes away, the confirmation is over.
        onClosed: pane.model.cancelClear()

        Label {
            width: clearDialog.availableWidth
            wrapMode: Text.Wrap
            color: Theme.secondaryText
            text: Tr.t("settings.clear.message", Tr.revision)
        }
        footer: DialogButtonBox {
            ThemedButton {
                objectName: "cancelClearButton"
                text: Tr.t("common.cancel", Tr.revision)
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            ThemedButton {
                objectName: "confirmClearButton"
                text: Tr.t("common.clear", Tr.revision)
                destructive: true
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: pane.model.confirmClear()
            }
        }
    }
}
