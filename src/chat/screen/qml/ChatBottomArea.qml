import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Chat

// The band under the list: the permission bar (or the warning of a mode that skips prompts),
// the controls row and the composer; the selection bar instead while selecting. The divider and
// the bar's background span the width; the rest is a centred column at most 780 wide.
Rectangle {
    id: root

    property ChatView view
    property ComposerActions actions
    // Off while the list's empty state shows its own seated mascot: one mascot at a time.
    property bool showsMascot: true

    color: Theme.background
    implicitHeight: divider.height + column.implicitHeight

    Rectangle {
        id: divider
        width: parent.width
        height: 1
        color: Theme.separator
    }

    ColumnLayout {
        id: column
        y: divider.height
        width: Math.min(root.width, 780)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 0

        SelectionBar {
            visible: root.view !== null && root.view.isSelectingMessages
            view: root.view
            actions: root.actions
            Layout.fillWidth: true
            Layout.margins: 12
        }

        ColumnLayout {
            visible: root.view !== null && !root.view.isSelectingMessages
            spacing: 0
            Layout.fillWidth: true

            PermissionBar {
                id: permissionBar
                conversationID: root.actions ? root.actions.conversationID : ""
                Layout.fillWidth: true
            }
            BypassPermissionsBanner {
                visible: !permissionBar.model.hasRequest && root.actions !== null && root.actions.showsBypassBanner
                mode: root.actions ? root.actions.permissionMode : "manual"
                Layout.fillWidth: true
            }

            ComposerControls {
                view: root.view
                actions: root.actions
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 8
            }

            ComposerCard {
                view: root.view
                actions: root.actions
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 8
                Layout.bottomMargin: 8
            }
        }
    }

    // The mascot slot: over the column's top-trailing corner, sitting on the divider.
    ChatMascot {
        objectName: "chatMascotSlot"
        visible: root.view !== null && !root.view.isSelectingMessages && root.showsMascot
        wanted: root.view !== null
        view: root.view
        actions: root.actions
        size: 40
        x: column.x + column.width - width - 16
        y: column.y - 37
    }
}
