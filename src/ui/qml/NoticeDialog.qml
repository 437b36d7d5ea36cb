import QtQuick
import QtQuick.Controls
import Halvern.Ui

// An alert with one "OK" button that only closes it; `shown` drives it, `dismissed` reports the
// close. It is opened and closed through calls rather than a binding on `visible`, which the
// dialog's own closing would break, so the same alert can show again and again.
ThemedDialog {
    id: dialog
    property bool shown: false
    property alias text: message.text
    signal dismissed()

    anchors.centerIn: parent
    modal: true
    width: 420
    closePolicy: Popup.CloseOnEscape
    standardButtons: Dialog.Ok
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: if (shown) dismissed()
    onOpened: standardButton(Dialog.Ok).text = Tr.t("common.ok", Tr.revision)

    Label {
        id: message
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        color: Theme.secondaryText
        visible: text.length > 0
    }
}
