import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// The card over the screen while files or images are dragged over it. It takes no clicks.
Item {
    id: root

    property bool codeMode: false

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.06)
        border.width: 2
        border.color: Theme.accent
    }

    Rectangle {
        anchors.centerIn: parent
        width: card.implicitWidth + 44
        height: card.implicitHeight + 32
        radius: 16
        color: Theme.surface

        Column {
            id: card
            anchors.centerIn: parent
            spacing: 12
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 14
                Icon { symbol: "photo"; width: 26; height: 26; color: Theme.accent; rotation: -12 }
                Icon {
                    symbol: "doc.on.doc"
                    width: 26
                    height: 26
                    color: Theme.accent
                    transform: Translate { y: -8 }
                }
                Icon { symbol: "folder"; width: 26; height: 26; color: Theme.accent; rotation: 12 }
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Tr.t("chat.drop.hint", Tr.revision)
                color: Theme.accent
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.codeMode
                text: Tr.t("chat.drop.folderHint", Tr.revision)
                color: Theme.secondaryText
                font.pixelSize: 11
            }
        }
    }
}
