import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Chat

// The conversation's composer: the editing banner, the waiting attachments, and the input row
// of the growing text field with the send or stop button.
ColumnLayout {
    id: root

    property ChatView view
    property ComposerActions actions

    spacing: 7

    RowLayout {
        visible: root.view !== null && root.view.editingMessageID.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        Icon {
            symbol: "pencil"
            color: Theme.secondaryText
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
        }
        Label {
            text: Tr.t("chat.editing.banner", Tr.revision)
            color: Theme.secondaryText
            font.pixelSize: 11
            Layout.fillWidth: true
        }
        Button {
            objectName: "cancelEditing"
            flat: true
            text: Tr.t("common.cancel", Tr.revision)
            font.pixelSize: 11
            font.weight: Font.DemiBold
            onClicked: root.actions.cancelEditing()
        }
    }

    // Escape cancels the edit as the banner's Cancel does, wherever the focus is in the window
    // (an open menu or sheet takes Escape first).
    Shortcut {
        sequence: "Escape"
        enabled: root.view !== null && root.view.editingMessageID.length > 0 && root.actions !== null
        onActivated: root.actions.cancelEditing()
    }

    PendingAttachmentStrip {
        view: root.view
        actions: root.actions
        Layout.fillWidth: true
    }

    // Skills for the command being typed.
    SlashSkillMenu {
        actions: root.actions
        Layout.fillWidth: true
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: input.implicitHeight + 8
        radius: 18
        color: Theme.surface
        border.width: 0.5
        border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)

        RowLayout {
            id: input
            anchors.fill: parent
            anchors.margins: 4
            spacing: 8
            ComposerField {
                view: root.view
                actions: root.actions
                minLines: 1
                maxLines: 6
                placeholderKey: "chat.composer.placeholder"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBottom
            }
            SendStopButton {
                view: root.view
                Layout.alignment: Qt.AlignBottom
            }
        }
    }
}
