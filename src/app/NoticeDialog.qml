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
    width: Math.min(420, parent ? parent.width - 48 : 420)
    visible: shown
    closePolicy: Popup.CloseOnEscape
    onRejected: dismissed()
    onAccepted: dismissed()

    Label {
        id: message
        width: parent.width
        wrapMode: Text.Wrap
        color: Theme.secondaryText
    }

    footer: DialogButtonBox {
        Button {
            text: Tr.t("common.ok", Tr.revision)
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
