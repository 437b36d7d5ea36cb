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

    ConfirmationDialog {
        objectName: "clearDialog"
        cancelName: "cancelClearButton"
        actionName: "confirmClearButton"
        destructive: true
        title: Tr.t("settings.clear.confirm", Tr.revision)
        message: Tr.t("settings.clear.message", Tr.revision)
        actionText: Tr.t("common.clear", Tr.revision)
        shown: pane.model.showingClearConfirmation
        onConfirmed: pane.model.confirmClear()
        // However it goes away, the confirmation is over.
        onDismissed: pane.model.cancelClear()
    }
}
