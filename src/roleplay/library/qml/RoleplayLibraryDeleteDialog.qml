import QtQuick
import QtQuick.Controls
import Halvern.Ui

// "Delete this character?" naming it, with Cancel and a destructive Delete. `shown` drives it.
ThemedDialog {
    id: dialog
    property bool shown: false
    property string name
    signal confirmed()
    signal cancelled()

    title: Tr.t("roleplay.library.delete.title", Tr.revision)
    anchors.centerIn: parent
    modal: true
    width: 380
    closePolicy: Popup.CloseOnEscape
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: if (shown) cancelled()

    Label {
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        text: Tr.format("roleplay.library.delete.msg %@", [dialog.name], Tr.revision)
        color: Theme.secondaryText
    }

    footer: DialogButtonBox {
        ThemedButton {
            objectName: "cancelDelete"
            text: Tr.t("common.cancel", Tr.revision)
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        ThemedButton {
            objectName: "confirmDelete"
            destructive: true
            text: Tr.t("common.delete", Tr.revision)
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            onClicked: dialog.confirmed()
        }
        onRejected: dialog.cancelled()
    }
}
