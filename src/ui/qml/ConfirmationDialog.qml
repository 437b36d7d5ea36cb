import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// A question with one action beside Cancel, on the app's rounded card; `shown` drives it. The
// action is the default: Return takes it, Escape cancels (PopupKeys). The action reports
// `confirmed` before the card closes; closing it any way reports `dismissed`.
ThemedDialog {
    id: dialog
    property bool shown: false
    property string message
    property string actionText
    property bool destructive: false
    // Names of the two buttons, for tests and assistive tools.
    property string cancelName: "confirmCancel"
    property string actionName: "confirmAction"
    signal confirmed()
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 420
    closePolicy: Popup.CloseOnEscape
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: dismissed()

    Label {
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: Theme.secondaryText
        text: dialog.message
        visible: text.length > 0
    }
    // Desktop order whatever the platform theme says: Cancel, then the action at the right.
    // (A button box orders them by the theme; without one, as KDE's, the action comes first.)
    footer: Item {
        implicitHeight: buttons.implicitHeight + 20
        RowLayout {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.top: parent.top
            anchors.topMargin: 4
            spacing: 8
            ThemedButton {
                objectName: dialog.cancelName
                text: Tr.t("common.cancel", Tr.revision)
                onClicked: dialog.reject()
            }
            ThemedButton {
                objectName: dialog.actionName
                text: dialog.actionText
                destructive: dialog.destructive
                highlighted: true
                onClicked: {
                    dialog.confirmed()
                    dialog.accept()
                }
            }
        }
    }
}
