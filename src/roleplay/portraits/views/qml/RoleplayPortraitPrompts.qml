import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// The priced confirmation and the error alert of one album, for the screen that asks it for
// prices: the dialog shows while the album holds a quote, the alert while it holds an error.
Item {
    id: prompts
    property var album: null

    function sync() {
        confirmation.shown = !!(album && album.hasConfirmation)
        if (album && album.hasError)
            alert.open()
        else
            alert.close()
    }
    onAlbumChanged: sync()
    Component.onCompleted: sync()

    Connections {
        target: prompts.album
        ignoreUnknownSignals: true
        function onConfirmationChanged() { prompts.sync() }
        function onErrorMessageChanged() { prompts.sync() }
    }

    ConfirmationDialog {
        id: confirmation
        objectName: "portraitConfirmation"
        cancelName: "portraitConfirmationCancel"
        actionName: "portraitConfirmationGenerate"
        width: Math.min(380, parent ? parent.width - 40 : 380)
        title: prompts.album ? prompts.album.confirmationTitle : ""
        message: prompts.album ? prompts.album.confirmationMessage : ""
        actionText: Tr.t("roleplay.portrait.generate", Tr.revision)
        // The generation takes the presented quote; any other way out declines it.
        onConfirmed: if (prompts.album) prompts.album.confirm()
        onDismissed: if (prompts.album && prompts.album.hasConfirmation) prompts.album.declineConfirmation()
    }

    ThemedDialog {
        id: alert
        objectName: "portraitError"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(380, parent ? parent.width - 40 : 380)
        title: Tr.t("roleplay.portrait.error", Tr.revision)

        Label {
            objectName: "portraitErrorMessage"
            width: 340
            wrapMode: Text.Wrap
            color: Theme.text
            text: prompts.album ? prompts.album.errorText : ""
        }
        footer: DialogButtonBox {
            Button {
                text: Tr.t("common.ok", Tr.revision)
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onClosed: if (prompts.album && prompts.album.hasError) prompts.album.dismissError()
    }
}
