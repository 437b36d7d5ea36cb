import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.App
import Halvern.Account

// The bar at the foot of the sidebar: the account's avatar and name, and a menu of the
// settings entries and the sign-in entry.
Rectangle {
    id: bar
    // Sign-in state, language choice, links and sign-out of the process's account.
    property AccountMenuModel menuModel: AccountMenuModel {}
    readonly property bool signedIn: menuModel.signedIn
    readonly property string username: menuModel.username
    signal openSettings(string pane)
    implicitHeight: label.implicitHeight + 1
    color: Theme.surface

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.separator
    }

    AbstractButton {
        id: label
        objectName: "accountMenuButton"
        y: 1
        width: parent.width
        implicitHeight: 50
        onClicked: menuLoader.make().open()
        FocusRing { outset: -2; radius: 6 }
        contentItem: Row {
            leftPadding: 14
            rightPadding: 14
            spacing: 10
            // Made only while signed in: a signed-out launch decodes no picture.
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                active: bar.signedIn
                visible: active
                sourceComponent: AccountAvatar {
                    objectName: "barAvatar"
                    name: bar.username
                    imageData: bar.menuModel.avatarData
                    hasImageData: bar.menuModel.hasAvatar
                    size: 30
                }
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                visible: !bar.signedIn
                width: 30
                height: 30
                radius: 15
                color: Theme.accent
                Icon {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    symbol: "person.crop.circle"
                    color: "white"
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                width: label.width - 14 - 14 - 30 - 10 - 10 - 14
                Label {
                    width: parent.width
                    text: bar.signedIn ? bar.username : Tr.t("account.signIn", Tr.revision)
                    textFormat: Text.PlainText
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    color: Theme.text
                }
                Label {
                    visible: !bar.signedIn
                    text: Tr.t("tab.settings", Tr.revision)
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                symbol: "chevron.up.chevron.down"
                color: Theme.secondaryText
                Accessible.ignored: true
            }
        }
    }

    // Made at the first click: with the language names in their own scripts it cost a font
    // of every script at launch.
    FirstUseLoader {
        id: menuLoader
        sourceComponent: Menu {
            id: menu
            // Above the bar, by a binding: a menu just made knows its height only once laid out.
            x: 0
            y: -implicitHeight
            MenuItem {
                objectName: "identityItem"
                visible: bar.signedIn
                height: visible ? implicitHeight : 0
                enabled: false
                text: menuModel.identityLine
            }
            MenuSeparator {
                visible: bar.signedIn
                height: visible ? implicitHeight : 0
            }
            SymbolMenuItem {
                text: Tr.t("tab.settings", Tr.revision)
                symbol: "gearshape"
                onTriggered: bar.openSettings("")
            }
            SymbolMenuItem {
                text: Tr.t("usage.title", Tr.revision)
                symbol: "gauge.with.dots.needle.33percent"
                onTriggered: bar.openSettings("usage")
            }
            Menu {
                id: languageMenu
                objectName: "languageMenu"
                title: Tr.t("settings.language", Tr.revision)
                Repeater {
                    model: menuModel.languages
                    delegate: MenuItem {
                        required property var modelData
                        checkable: true
                        checked: menuModel.appLanguage === modelData.raw
                        text: modelData.nativeName.length > 0 ? modelData.nativeName
                                                             : Tr.t("language.followSystem", Tr.revision)
                        onTriggered: menuModel.appLanguage = modelData.raw
                    }
                }
            }
            MenuSeparator {}
            SymbolMenuItem {
                objectName: "webItem"
                text: Tr.t("account.menu.web", Tr.revision)
                symbol: "safari"
                onTriggered: menuModel.openWeb()
            }
            SymbolMenuItem {
                objectName: "apiKeyItem"
                text: Tr.t("account.menu.apiKey", Tr.revision)
                symbol: "key"
                onTriggered: menuModel.openAPIKeyPage()
            }
            MenuSeparator {}
            SymbolMenuItem {
                objectName: "signOutItem"
                visible: bar.signedIn
                height: visible ? implicitHeight : 0
                text: Tr.t("account.signOut", Tr.revision)
                symbol: "rectangle.portrait.and.arrow.right"
                tint: Theme.destructive
                onTriggered: menuModel.performSignOut()
            }
            SymbolMenuItem {
                objectName: "signInItem"
                visible: !bar.signedIn
                height: visible ? implicitHeight : 0
                text: Tr.t("account.signIn", Tr.revision)
                symbol: "person.crop.circle"
                onTriggered: bar.openSettings("account")
            }
        }
    }

    // Why switching accounts failed; made the first time there is something to say.
    FirstUseLoader {
        when: menuModel.switchError.length > 0
        sourceComponent: Dialog {
            id: signOutAlert
            objectName: "signOutAlert"
            parent: Overlay.overlay
            anchors.centerIn: parent
            modal: true
            visible: menuModel.switchError.length > 0
            title: Tr.t("account.signOut", Tr.revision)
            standardButtons: Dialog.Ok
            onClosed: menuModel.dismissSwitchError()
            Label {
                width: signOutAlert.availableWidth
                text: menuModel.switchError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
    }
}
