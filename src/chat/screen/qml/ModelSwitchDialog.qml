import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
    width: 440
    visible: menus.hasSwitchCandidate
    title: Tr.t("chat.attach.switch.title", Tr.revision)

    ModelMenus {
        id: menus
        view: dialog.view
    }

    contentItem: Label {
        text: Tr.t("chat.attach.switch.message", Tr.revision)
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }

    // Plain buttons: each answers first, and the question's end closes the dialog, so no close
    // can overtake an answer.
    footer: RowLayout {
        spacing: 8
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "switchCancelButton"
            text: Tr.t("common.cancel", Tr.revision)
            Layout.bottomMargin: 12
            onClicked: menus.cancelModelSwitch()
        }
        Button {
            objectName: "switchKeepButton"
            text: Tr.t("chat.attach.switch.keep", Tr.revision)
            Layout.bottomMargin: 12
            onClicked: menus.switchModelKeepingAttachments()
        }
        Button {
            objectName: "switchClearButton"
            text: Tr.t("chat.attach.switch.clear", Tr.revision)
            palette.buttonText: Theme.destructive
            Layout.bottomMargin: 12
            Layout.rightMargin: 12
            onClicked: menus.switchModelClearingAttachments()
        }
    }

    onClosed: menus.cancelModelSwitch()
}
