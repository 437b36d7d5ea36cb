import QtQuick
import QtQuick.Controls
import Halvern.Ui

// The bar at the foot of the sidebar: the account's avatar and name, and a menu of the
// settings entries and the sign-in entry.
Rectangle {
    id: bar
    property bool signedIn: false
    property string username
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
        onClicked: menu.popup(0, -menu.implicitHeight)
        contentItem: Row {
            leftPadding: 14
            rightPadding: 14
            spacing: 10
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 30
                radius: 15
                color: Theme.accent
                Label {
                    anchors.centerIn: parent
                    text: bar.signedIn && bar.username.length > 0 ? bar.username.charAt(0).toUpperCase() : ""
                    color: "white"
                    font.weight: Font.DemiBold
                }
                Icon {
                    anchors.centerIn: parent
                    visible: !bar.signedIn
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

    Menu {
        id: menu
        MenuItem {
            visible: bar.signedIn
            height: visible ? implicitHeight : 0
            enabled: false
            text: bar.username
        }
        MenuItem {
            text: Tr.t("tab.settings", Tr.revision)
            onTriggered: bar.openSettings("")
        }
        MenuItem {
            text: Tr.t("usage.title", Tr.revision)
            onTriggered: bar.openSettings("usage")
        }
        MenuSeparator {}
        MenuItem {
            objectName: "signInItem"
            visible: !bar.signedIn
            height: visible ? implicitHeight : 0
            text: Tr.t("account.signIn", Tr.revision)
            onTriggered: bar.openSettings("account")
        }
    }
}
