import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Account

// The sign-in and registration form (registration adds the e-mail rows when the service asks).
GateCard {
    id: card
    required property WelcomeGateModel model
    readonly property bool registering: card.model.stage === WelcomeGateModel.Register
    readonly property bool showsEmailRows: card.registering && card.model.needsEmailCode

    titleKey: card.registering ? "welcome.register.title" : "welcome.signIn.title"
    subtitleKey: card.registering ? "welcome.register.subtitle" : "welcome.signIn.subtitle"
    onBack: card.model.go(WelcomeGateModel.Welcome)

    function focusField(field) {
        switch (field) {
        case WelcomeGateModel.UsernameField: usernameField.forceActiveFocus(); break
        case WelcomeGateModel.PasswordField: passwordField.forceActiveFocus(); break
        case WelcomeGateModel.EmailField: emailField.forceActiveFocus(); break
        case WelcomeGateModel.CodeField: codeField.forceActiveFocus(); break
        }
    }

    GlassField {
        systemImage: "person"
        isFocused: usernameField.activeFocus
        TextField {
            id: usernameField
            objectName: "usernameField"
            Layout.fillWidth: true
            background: null
            placeholderText: Tr.t("account.username", Tr.revision)
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            text: card.model.username
            onTextEdited: card.model.username = text
            onActiveFocusChanged: if (activeFocus) card.model.focus = WelcomeGateModel.UsernameField
            onAccepted: card.model.usernameSubmitted()
        }
    }
    GlassField {
        systemImage: "lock"
        isFocused: passwordField.activeFocus
        TextField {
            id: passwordField
            objectName: "passwordField"
            Layout.fillWidth: true
            background: null
            echoMode: TextInput.Password
            placeholderText: Tr.t(card.registering ? "account.password.new" : "account.password", Tr.revision)
            text: card.model.password
            onTextEdited: card.model.password = text
            onActiveFocusChanged: if (activeFocus) card.model.focus = WelcomeGateModel.PasswordField
            onAccepted: card.model.passwordSubmitted()
        }
    }
    GlassField {
        visible: card.showsEmailRows
        systemImage: "envelope"
        isFocused: emailField.activeFocus
        TextField {
            id: emailField
            objectName: "emailField"
            Layout.fillWidth: true
            background: null
            placeholderText: Tr.t("account.email", Tr.revision)
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
            text: card.model.email
            onTextEdited: card.model.email = text
            onActiveFocusChanged: if (activeFocus) card.model.focus = WelcomeGateModel.EmailField
            onAccepted: card.model.emailSubmitted()
        }
    }
    GlassField {
        visible: card.showsEmailRows
        systemImage: "number"
        isFocused: codeField.activeFocus
        TextField {
            id: codeField
            objectName: "codeField"
            Layout.fillWidth: true
            background: null
            placeholderText: Tr.t("account.code", Tr.revision)
            inputMethodHints: Qt.ImhDigitsOnly
            text: card.model.code
            onTextEdited: card.model.code = text
            onActiveFocusChanged: if (activeFocus) card.model.focus = WelcomeGateModel.CodeField
        }
        Button {
            objectName: "sendCodeButton"
            flat: true
            padding: 4
            enabled: card.model.canSendCode
            opacity: enabled ? 1 : 0.45
            background: Item {}
            contentItem: Label {
                text: card.model.sendCodeTitle
                color: Theme.brandEmber
                font.pointSize: Qt.application.font.pointSize * 0.92
                font.weight: Font.DemiBold
            }
            onClicked: card.model.sendCode()
        }
    }
    MessageLine {
        error: card.model.errorMessage
        notice: card.model.notice
    }
    WideButton {
        objectName: "submitButton"
        Layout.topMargin: 4
        titleKey: card.registering ? "account.register" : "account.signIn"
        loading: card.model.isWorking
        enabled: card.model.canSubmit
        onClicked: card.model.submit()
    }
    LinkButton {
        objectName: "switchLink"
        titleKey: card.registering ? "welcome.switch.toSignIn" : "welcome.switch.toRegister"
        onClicked: card.model.go(card.registering ? WelcomeGateModel.SignIn : WelcomeGateModel.Register)
    }
}
