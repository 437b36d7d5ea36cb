import QtQuick
import Halvern.Ui

// "Delete this character?" naming it, with Cancel and a destructive Delete. `shown` drives it.
ConfirmationDialog {
    id: dialog
    property string name
    signal cancelled()

    title: Tr.t("roleplay.library.delete.title", Tr.revision)
    width: 380
    destructive: true
    cancelName: "cancelDelete"
    actionName: "confirmDelete"
    message: Tr.format("roleplay.library.delete.msg %@", [dialog.name], Tr.revision)
    actionText: Tr.t("common.delete", Tr.revision)
    onDismissed: dialog.cancelled()
}
