import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// What the roleplay pages show in place of their content while no service account is signed
// in: why, and one button that starts sign-in (the host decides how).
Item {
    id: prompt
    objectName: "signInPrompt"
    signal signIn()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(420, Math.max(0, prompt.width - 60))
        spacing: 10
        Icon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            symbol: "theatermasks"
            color: Theme.secondaryText
            Accessible.ignored: true
        }
        Label {
            objectName: "signInTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: Tr.t("roleplay.signIn.title", Tr.revision)
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Label {
            objectName: "signInMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: Tr.t("roleplay.signIn.message", Tr.revision)
            color: Theme.secondaryText
        }
        ThemedButton {
            objectName: "signInButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            highlighted: true
            text: Tr.t("roleplay.signIn.action", Tr.revision)
            onClicked: prompt.signIn()
        }
    }
}
