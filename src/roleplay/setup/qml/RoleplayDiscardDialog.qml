import QtQuick
import QtQuick.Controls
import Halvern.Ui

// "Discard your changes?" with a destructive Discard and a Keep Editing that only closes it.
// `shown` drives it; `discard` and `keep` report the choice.
ThemedDialog {
    id: dialog
    property bool shown: false
    // The texts; the story options' by default.
    property string titleKey: "roleplay.options.discard.title"
    property string discardKey: "roleplay.options.discard.action"
    property string keepKey: "roleplay.options.discard.keep"
    signal discard()
    signal keep()

    title: Tr.t(dialog.titleKey, Tr.revision)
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
            text: Tr.t(dialog.keepKey, Tr.revision)
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        ThemedButton {
            objectName: "discardChanges"
            destructive: true
            text: Tr.t(dialog.discardKey, Tr.revision)
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            onClicked: dialog.discard()
        }
        onRejected: dialog.keep()
    }
}
