import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A confirmation with one action beside Cancel; `shown` drives it. Closing it any way reports
// `dismissed`; the action reports `confirmed` first.
ThemedDialog {
    id: dialog
    property bool shown: false
    property string message
    property string actionText
    property bool destructive: false
    signal confirmed()
    signal dismissed()

    anchors.centerIn: parent
    modal: true
    width: 400
    closePolicy: Popup.CloseOnEscape
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: if (shown) dismissed()

    Label {
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        color: Theme.secondaryText
        text: dialog.message
    }
    footer: DialogButtonBox {
        ThemedButton {
            objectName: "confirmCancel"
            text: Tr.t("common.cancel", Tr.revision)
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        ThemedButton {
            objectName: "confirmAction"
            destructive: dialog.destructive
            highlighted: !dialog.destructive
            text: dialog.actionText
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            onClicked: dialog.confirmed()
        }
        onRejected: dialog.dismissed()
    }
}
