import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// What the detail column shows in roleplay mode while nothing is selected: for a signed-in
// user a greeting with the two ways into a story, otherwise the roleplay sign-in prompt. The actions
// belong to the host.
Item {
    id: welcome
    objectName: "roleplayWelcome"

    // A user name is stored and the session has not expired.
    property bool signedIn: false
    signal newStory()
    signal newGroup()
    signal signIn()

    ColumnLayout {
        objectName: "welcomeContent"
        visible: welcome.signedIn
        anchors.centerIn: parent
        width: Math.min(implicitWidth, Math.max(0, welcome.width - 80))
        spacing: 20

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            Icon {
                objectName: "welcomeSymbol"
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                symbol: "theatermasks.fill"
                // The brand's deep indigo vanishes on a dark background: lifted there.
                color: Theme.dark ? Qt.lighter(Theme.brandHeroStart, 2.6) : Theme.brandHeroStart
                Accessible.ignored: true
            }
            Label {
                objectName: "welcomeTitle"
                text: Tr.t("roleplay.welcome.title", Tr.revision)
                font.pixelSize: 30
                font.family: "serif"
                color: Theme.text
            }
        }
        Label {
            objectName: "welcomeMessage"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 460
            Layout.preferredWidth: Math.min(implicitWidth, 460)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: Tr.t("roleplay.welcome.message", Tr.revision)
            color: Theme.secondaryText
            font.pixelSize: 15
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            ThemedButton {
                objectName: "newStoryButton"
                Layout.minimumWidth: 120
                highlighted: true
                text: Tr.t("roleplay.new.story", Tr.revision)
                font.pixelSize: 15
                topPadding: 9
                bottomPadding: 9
                onClicked: welcome.newStory()
            }
            ThemedButton {
                objectName: "newGroupButton"
                Layout.minimumWidth: 120
                text: Tr.t("roleplay.new.group", Tr.revision)
                font.pixelSize: 15
                topPadding: 9
                bottomPadding: 9
                onClicked: welcome.newGroup()
            }
        }
    }

    RoleplaySignInPrompt {
        visible: !welcome.signedIn
        anchors.fill: parent
        onSignIn: welcome.signIn()
    }
}
