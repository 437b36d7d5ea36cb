import QtQuick
import Halvern.Ui

// "Discard your changes?" with a destructive Discard and a Keep Editing that only closes it.
// `shown` drives it; `discard` and `keep` report the choice. Escape counts as keeping the edits.
ConfirmationDialog {
    id: dialog
    // The texts; the story options' by default.
    property string titleKey: "roleplay.options.discard.title"
    property string discardKey: "roleplay.options.discard.action"
    property string keepKey: "roleplay.options.discard.keep"
    signal discard()
    signal keep()

    title: Tr.t(dialog.titleKey, Tr.revision)
    width: 380
    destructive: true
    cancelName: "keepEditing"
    actionName: "discardChanges"
    cancelText: Tr.t(dialog.keepKey, Tr.revision)
    actionText: Tr.t(dialog.discardKey, Tr.revision)
    onConfirmed: dialog.discard()
    onDismissed: dialog.keep()
}
