import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// A question with one action beside Cancel, on the app's rounded card; `shown` drives it. The
// action is the default: Return takes it unless the focus is on Cancel, Escape cancels
// (KeyRouter). The action reports `confirmed` before the card closes; closing it any other way
// than through `shown` reports `dismissed`. What the question asks for besides its message (a
// rename's field) goes below the message.
ThemedDialog {
    id: dialog
    property bool shown: false
    property string message
    property string actionText
    property string cancelText: Tr.t("common.cancel", Tr.revision)
    property bool destructive: false
    // Names of the two buttons, for tests and assistive tools.
    property string cancelName: "confirmCancel"
    property string actionName: "confirmAction"
    signal confirmed()
    signal dismissed()
    default property alias fields: body.data

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 420
    closePolicy: Popup.CloseOnEscape
    // With neither a message nor a field the body takes no room, and its padding goes with
    // it: the buttons follow the title as they would follow a message.
    topPadding: body.implicitHeight > 0 ? 8 : 0
    bottomPadding: body.implicitHeight > 0 ? 20 : 12
    onShownChanged: shown ? open() : close()
    // Each time it opens no button has the focus (a card cancelled from the keyboard would
    // keep it on Cancel), so Return is the action's until Tab moves onto a button.
    onAboutToShow: body.focus = true
    Component.onCompleted: if (shown) open()
    // Closed by its owner (`shown` false), it has nothing to report.
    onClosed: if (shown) dismissed()

    Column {
        id: body
        width: dialog.availableWidth
        spacing: 12
        Label {
            objectName: dialog.objectName.length > 0 ? dialog.objectName + "Message" : ""
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: Theme.secondaryText
            text: dialog.message
            visible: text.length > 0
        }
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
                text: dialog.cancelText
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
