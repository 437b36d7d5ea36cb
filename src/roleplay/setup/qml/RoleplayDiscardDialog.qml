import QtQuick
import QtQuick.Controls
import Halvern.Ui

// "Discard your changes?" with a destructive Discard and a Keep Editing that only closes it.
// `shown` drives it; `discard` and `keep` report the choice.
ThemedDialog {
    id: dialog
    property bool shown: false
    signal discard()
    signal keep()

    title: Tr.t("roleplay.options.discard.title", Tr.revision)
    anchors.centerIn: parent
    modal: true
    width: 380
    closePolicy: Popup.CloseOnEscape
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    // Escape counts as keeping the edits.
    onClosed: if (shown) keep()

    footer: DialogButtonBox {
        ThemedButton {
            objectName: "keepEditing"
            text: Tr.t("roleplay.options.discard.keep", Tr.revision)
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        ThemedButton {
            objectName: "discardChanges"
            destructive: true
            text: Tr.t("roleplay.options.discard.action", Tr.revision)
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            onClicked: dialog.discard()
        }
        onRejected: dialog.keep()
    }
}
