import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Account

// The first stage: the ways to sign in, the service key, and going on without an account.
ColumnLayout {
    id: stage
    required property WelcomeGateModel model
    signal skip()

    spacing: 10

    RowLayout {
        objectName: "expiredLabel"
        visible: stage.model.isExpired
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        spacing: 6
        Icon {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            symbol: "clock.arrow.circlepath"
            color: Theme.brandEmber
        }
        Label {
            Layout.fillWidth: true
            text: Tr.t("welcome.expired", Tr.revision)
            color: Theme.brandEmber
            font.pointSize: Qt.application.font.pointSize * 0.92
            font.weight: Font.Medium
            wrapMode: Text.Wrap
        }
    }
    // Made only where an Apple authorizer exists: a hidden button would still be there for the
    // keyboard and for accessibility.
    Loader {
        objectName: "appleButtonSlot"
        active: stage.model.appleAvailable
        visible: active
        Layout.fillWidth: true
        sourceComponent: WideButton {
            objectName: "appleButton"
            titleKey: "account.apple.signIn"
            symbol: "apple.logo"
            loading: stage.model.isWorking
            enabled: !stage.model.isWorking
            onClicked: stage.model.signInWithApple()
        }
    }
    WideButton {
        objectName: "googleButton"
        visible: stage.model.googleAvailable
        titleKey: "welcome.google"
        image: "qrc:/qt/qml/Halvern/Account/images/GoogleLogo.svg"
        loading: stage.model.isWorking
        enabled: !stage.model.isWorking
        onClicked: stage.model.signInWithGoogle()
    }
    // While the browser is out the sign-in can be given up here.
    LinkButton {
        objectName: "googleCancel"
        visible: stage.model.isGoogleWaiting
        titleKey: "welcome.google.cancel"
        onClicked: stage.model.cancelGoogle()
    }
    OutlinedButton {
        objectName: "accountSignInButton"
        visible: stage.model.googleAvailable
        titleKey: "welcome.accountSignIn"
        symbol: "person"
        onClicked: stage.model.go(WelcomeGateModel.SignIn)
    }
    WideButton {
        objectName: "signInButton"
        visible: !stage.model.googleAvailable
        titleKey: "account.signIn"
        onClicked: stage.model.go(WelcomeGateModel.SignIn)
    }
    OutlinedButton {
        objectName: "registerButton"
        visible: !stage.model.googleAvailable
        titleKey: "account.register"
        symbol: "person.badge.plus"
        onClicked: stage.model.go(WelcomeGateModel.Register)
    }
    OutlinedButton {
        objectName: "apiKeyButton"
        titleKey: "welcome.apiKey"
        symbol: "key.horizontal"
        onClicked: stage.model.go(WelcomeGateModel.ApiKey)
    }
    MessageLine {
        error: stage.model.errorMessage
        notice: stage.model.notice
    }
    Button {
        objectName: "welcomeSkip"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 2
        flat: true
        topPadding: 8
        bottomPadding: 8
        text: Tr.t("welcome.skip", Tr.revision)
        font.pointSize: Qt.application.font.pointSize * 0.85
        font.weight: Font.Medium
        palette.buttonText: Theme.secondaryText
        background: Item {}
        onClicked: stage.skip()
    }
}
