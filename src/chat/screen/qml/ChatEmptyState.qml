import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat
import Halvern.Mascot

// The middle of a code-mode conversation without messages: the seated mascot, a title, whether a
// model is ready, and without one a button that opens the settings.
Item {
    id: root

    property ComposerActions actions

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 420)
        spacing: 10

        MascotIllustration {
            objectName: "emptyStateMascot"
            anchors.horizontalCenter: parent.horizontalCenter
            art: "sit"
            artHeight: 140
        }
        Label {
            objectName: "emptyStateTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: Tr.t("chat.empty.title", Tr.revision)
            font.pixelSize: 22
            font.bold: true
            color: Theme.text
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "emptyStateDescription"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: Tr.t(root.actions && root.actions.hasProvider ? "chat.empty.localOnly" : "chat.empty.noModel", Tr.revision)
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        ThemedButton {
            objectName: "emptyStateConfigure"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.actions !== null && !root.actions.hasProvider
            highlighted: true
            text: Tr.t("chat.empty.configure", Tr.revision)
            onClicked: root.actions.openSettings()
        }
    }
}
