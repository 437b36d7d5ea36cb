import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// Asks, when a model without image input is chosen while attachments wait, whether to drop the
// attachments, keep them, or keep the former model. Any way of closing ends the question.
Dialog {
    id: dialog

    property ChatView view

    objectName: "modelSwitchDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape
    width: Math.min(440, parent ? parent.width - 40 : 440)
    visible: menus.hasSwitchCandidate
    title: Tr.t("chat.attach.switch.title", Tr.revision)

    ModelMenus {
        id: menus
        view: dialog.view
    }

    Label {
        width: dialog.availableWidth
        text: Tr.t("chat.attach.switch.message", Tr.revision)
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }

    // Action-role buttons do not close the dialog themselves: each answers first, and the
    // question's end closes it, so no close can overtake an answer.
    footer: DialogButtonBox {
        Button {
            objectName: "switchCancelButton"
            text: Tr.t("common.cancel", Tr.revision)
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: menus.cancelModelSwitch()
        }
        Button {
            objectName: "switchKeepButton"
            text: Tr.t("chat.attach.switch.keep", Tr.revision)
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: menus.switchModelKeepingAttachments()
        }
        Button {
            objectName: "switchClearButton"
            text: Tr.t("chat.attach.switch.clear", Tr.revision)
            palette.buttonText: Theme.destructive
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: menus.switchModelClearingAttachments()
        }
    }

    onClosed: menus.cancelModelSwitch()
}
