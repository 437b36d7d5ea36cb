import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// The attachments waiting to be sent, one chip each with its remove button.
ListView {
    id: root

    property ChatView view
    property ComposerActions actions

    orientation: ListView.Horizontal
    spacing: 8
    visible: count > 0
    implicitHeight: visible ? 34 : 0
    clip: true
    model: root.actions ? root.actions.pendingAttachments : []

    delegate: Rectangle {
        required property var modelData
        height: 30
        width: chipLabel.implicitWidth + 42
        y: 2
        radius: 8
        color: Theme.surface
        border.width: 0.5
        border.color: Theme.separator
        Label {
            id: chipLabel
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            text: modelData.name
            elide: Text.ElideMiddle
            width: Math.min(implicitWidth, 160)
            color: Theme.text
            font.pixelSize: 12
        }
        AbstractButton {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            Accessible.name: Tr.t("chat.attach.remove", Tr.revision)
            contentItem: Label {
                text: "\u00D7"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Theme.secondaryText
            }
            onClicked: root.view.removePendingAttachment(modelData.id)
        }
    }
}
