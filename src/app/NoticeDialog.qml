import QtQuick
import QtQuick.Controls
import Halvern.Ui

// An alert with one "OK" button that only closes it; `shown` drives it, `dismissed` reports the close.
Dialog {
    id: dialog
    property bool shown: false
    property alias text: message.text
    signal dismissed()

    anchors.centerIn: parent
    modal: true
    width: 420
    visible: shown
    closePolicy: Popup.CloseOnEscape
    standardButtons: Dialog.Ok
    onRejected: dismissed()
    onAccepted: dismissed()
    onOpened: standardButton(Dialog.Ok).text = Tr.t("common.ok", Tr.revision)

    Label {
        id: message
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        color: Theme.secondaryText
    }
}
