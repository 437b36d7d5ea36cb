import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Account

// The account pane: who is signed in (or the connected key, or the sign-in form), the actions
// that fit that state, the last notice or error, the sign-out confirmation and the deletion
// sheet. Made afresh each time the pane is shown.
Item {
    id: page
    objectName: "accountPage"
    property AccountPageModel model: AccountPageModel {}
    readonly property var form: model.form
    readonly property int state: model.pageState

    Component.onCompleted: page.model.start()

    Rectangle { anchors.fill: parent; color: Theme.background }

    component Section: Rectangle {
        default property alias content: column.data
        Layout.fillWidth: true
        radius: 10
        color: Theme.surface
        implicitHeight: column.implicitHeight + 12
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 6
            spacing: 0
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            x: (scroller.availableWidth - width) / 2
            width: Math.min(560, scroller.availableWidth - 40)
            spacing: 16

            Label {
                objectName: "pageTitle"
                Layout.topMargin: 18
                text: Tr.t("account.title", Tr.revision)
                color: Theme.text
                font.pixelSize: 20
                font.weight: Font.Bold
            }

            // Header: avatar, key emblem or logo, the name and the state line.
            ColumnLayout {
                objectName: "accountHeader"
                Layout.fillWidth: true
                spacing: 10

                AccountAvatar {
                    objectName: "headerAvatar"
                    Layout.alignment: Qt.AlignHCenter
                    visible: page.state === AccountPageModel.SignedIn
                    name: page.model.username
                    imageData: page.model.avatarData
                    hasImageData: page.model.hasAvatar
                    size: 76
                }
                Item {
                    objectName: "keyEmblem"
                    Layout.alignment: Qt.AlignHCenter
                    visible: page.state === AccountPageModel.KeyConnected
                    implicitWidth: 68
                    implicitHeight: 68
                    GradientDisc {
                        anchors.fill: parent
                        from: "orange"
                        to: "red"
                    }
                    Icon {
                        anchors.centerIn: parent
                        width: 30
                        height: 30
                        symbol: "key.horizontal.fill"
                        color: "white"
                    }
                }
                BrandLogo {
                    objectName: "signedOutLogo"
                    Layout.alignment: Qt.AlignHCenter
                    visible: page.state === AccountPageModel.SignedOut
                    Layout.preferredWidth: 68
                    Layout.preferredHeight: 68
                }
                Label {
                    objectName: "headerName"
                    // Spans the row so the header column stretches and its items centre.
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: page.state === AccountPageModel.SignedIn ? page.model.username
                                                                   : Tr.t("DazirodAv", Tr.revision)
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: 22
                    font.weight: page.state === AccountPageModel.SignedIn ? Font.DemiBold : Font.Bold
                }
                AccountInfoRow {
                    objectName: "signedInInfo"
                    Layout.alignment: Qt.AlignHCenter
                    visible: page.state === AccountPageModel.SignedIn
                    stateKey: "account.row.signedIn"
                    title: Tr.t("account.title", Tr.revision)
                    lines: Tr.revision >= 0 ? page.model.signedInLines() : []
                    accessibilityLabel: Tr.t("account.signedIn.info", Tr.revision)
                }
                AccountInfoRow {
                    objectName: "keyInfo"
                    Layout.alignment: Qt.AlignHCenter
                    visible: page.state === AccountPageModel.KeyConnected
                    stateKey: "account.row.keyConnected"
                    title: Tr.t("account.row.keyConnected", Tr.revision)
                    lines: Tr.revision >= 0 ? page.model.keyConnectedLines() : []
                    accessibilityLabel: Tr.t("account.keyConnected.info", Tr.revision)
                }
                Label {
                    objectName: "signedOutText"
                    Layout.fillWidth: true
                    visible: page.state === AccountPageModel.SignedOut
                    horizontalAlignment: Text.AlignHCenter
                    text: Tr.t("account.row.signedOut", Tr.revision)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }

            Section {
                objectName: "signedInActions"
                visible: page.state === AccountPageModel.SignedIn
                AccountActionRow {
                    objectName: "resyncRow"
                    titleKey: "account.resync"
                    symbol: "arrow.triangle.2.circlepath"
                    enabled: !page.form.isWorking
                    onClicked: page.model.resync()
                }
                AccountActionRow {
                    objectName: "signOutRow"
                    titleKey: "account.signOut"
                    symbol: "rectangle.portrait.and.arrow.right"
                    destructive: true
                    enabled: !page.form.isWorking
                    onClicked: page.model.showingSignOutConfirmation = true
                }
            }
            Section {
                objectName: "deleteSection"
                visible: page.state === AccountPageModel.SignedIn && page.model.deletionAvailable
                AccountActionRow {
                    objectName: "deleteRow"
                    titleKey: "account.delete"
                    symbol: "person.crop.circle.badge.xmark"
                    destructive: true
                    enabled: !page.form.isWorking
                    onClicked: page.model.showingDeletion = true
                }
            }
            Section {
                objectName: "keyActions"
                visible: page.state === AccountPageModel.KeyConnected
                AccountActionRow {
                    objectName: "disconnectRow"
                    titleKey: "account.disconnectKey"
                    symbol: "key.slash"
                    destructive: true
                    enabled: !page.form.isWorking
                    onClicked: page.model.showingSignOutConfirmation = true
                }
            }

            // The sign-in form, its rules and busy state shared with the welcome gate.
            ColumnLayout {
                objectName: "signInForm"
                Layout.fillWidth: true
                visible: page.state === AccountPageModel.SignedOut
                spacing: 12

                TabBar {
                    objectName: "modePicker"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    currentIndex: page.model.isRegister ? 1 : 0
                    TabButton {
                        objectName: "signInMode"
                        text: Tr.t("account.signIn", Tr.revision)
                        onClicked: page.model.isRegister = false
                    }
                    TabButton {
                        objectName: "registerMode"
                        text: Tr.t("account.register", Tr.revision)
                        onClicked: page.model.isRegister = true
                    }
                }
                Section {
                    TextField {
                        objectName: "usernameField"
                        Layout.fillWidth: true
                        placeholderText: Tr.t("account.username", Tr.revision)
                        text: page.form.username
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        onTextEdited: page.form.username = text
                        background: null
                    }
                    TextField {
                        objectName: "passwordField"
                        Layout.fillWidth: true
                        placeholderText: Tr.t(page.model.isRegister ? "account.password.new" : "account.password", Tr.revision)
                        echoMode: TextInput.Password
                        text: page.form.password
                        onTextEdited: page.form.password = text
                        onAccepted: page.form.passwordSubmitted()
                        background: null
                    }
                    TextField {
                        objectName: "emailField"
                        Layout.fillWidth: true
                        visible: page.model.isRegister && page.form.needsEmailCode
                        placeholderText: Tr.t("account.email", Tr.revision)
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
                        text: page.form.email
                        onTextEdited: page.form.email = text
                        background: null
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        visible: page.model.isRegister && page.form.needsEmailCode
                        TextField {
                            objectName: "codeField"
                            Layout.fillWidth: true
                            placeholderText: Tr.t("account.code", Tr.revision)
                            text: page.form.code
                            onTextEdited: page.form.code = text
                            background: null
                        }
                        Button {
                            objectName: "sendCodeButton"
                            text: Tr.revision >= 0 ? page.form.sendCodeTitle : ""
                            enabled: page.form.canSendCode
                            onClicked: page.form.sendCode()
                        }
                    }
                }
                AccountButton {
                    objectName: "submitButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    text: Tr.t(page.model.isRegister ? "account.register" : "account.signIn", Tr.revision)
                    loading: page.form.isWorking
                    enabled: page.form.canSubmit
                    onClicked: page.form.submit()
                }
                // Made only while Apple sign-in is offered, never made and hidden.
                Loader {
                    objectName: "appleButtonSlot"
                    active: page.model.appleAvailable
                    visible: active
                    Layout.fillWidth: true
                    sourceComponent: AccountButton {
                        objectName: "appleButton"
                        text: Tr.t("account.apple.signIn", Tr.revision)
                        symbol: "apple.logo"
                        fill: Theme.dark ? "white" : "black"
                        foreground: Theme.dark ? "black" : "white"
                        enabled: !page.form.isWorking
                        onClicked: page.form.signInWithApple()
                    }
                }
                AccountButton {
                    objectName: "googleButton"
                    Layout.fillWidth: true
                    visible: page.form.googleAvailable
                    text: Tr.t("welcome.google", Tr.revision)
                    image: "qrc:/qt/qml/Halvern/Account/images/GoogleLogo.svg"
                    fill: Theme.surface
                    foreground: Theme.text
                    hasBorder: true
                    border: Qt.alpha(Theme.text, 0.15)
                    enabled: !page.form.isWorking
                    onClicked: page.form.signInWithGoogle()
                }
            }

            Section {
                objectName: "noticeSection"
                visible: page.form.notice.length > 0
                Label {
                    objectName: "noticeText"
                    Layout.fillWidth: true
                    Layout.margins: 8
                    text: page.form.notice
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
            Section {
                objectName: "errorSection"
                visible: page.form.errorMessage.length > 0
                Label {
                    objectName: "errorText"
                    Layout.fillWidth: true
                    Layout.margins: 8
                    text: page.form.errorMessage
                    textFormat: Text.PlainText
                    color: Theme.destructive
                    wrapMode: Text.Wrap
                }
            }
            Item { Layout.preferredHeight: 12 }
        }
    }

    ConfirmationDialog {
        id: signOutDialog
        objectName: "signOutConfirmation"
        actionName: "confirmSignOut"
        destructive: true
        title: Tr.t("account.signOut.confirm", Tr.revision)
        actionText: Tr.revision >= 0 ? page.model.confirmButtonTitle : ""
        shown: page.model.showingSignOutConfirmation
        onConfirmed: page.model.signOut()
        onDismissed: page.model.showingSignOutConfirmation = false
    }

    Popup {
        id: deletionSheet
        objectName: "deletionSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        closePolicy: Popup.NoAutoClose
        visible: page.model.showingDeletion
        width: Math.max(480, Math.min(parent ? parent.width - 40 : 480, 520))
        height: Math.max(540, Math.min(parent ? parent.height - 40 : 540, 600))
        onClosed: page.model.showingDeletion = false
        contentItem: Loader {
            active: deletionSheet.visible
            sourceComponent: AccountDeletionView {
                model: page.model.makeDeletionModel()
                onCloseRequested: page.model.showingDeletion = false
            }
        }
    }
}
