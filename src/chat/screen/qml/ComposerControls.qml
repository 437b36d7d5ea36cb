import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Chat

// The controls row above the conversation's composer: the model menu, the reasoning menu of a
// model that reasons, code mode's project controls, and the attach menu at the trailing end.
RowLayout {
    id: root

    property ChatView view
    property ComposerActions actions

    objectName: "composerControls"
    spacing: 8

    ModelMenus {
        id: menus
        view: root.view
    }

    ModelMenu {
        menus: menus
    }
    ReasoningMenu {
        menus: menus
        visible: menus.showsReasoningMenu
    }
    // Code mode's project folder and permission mode controls sit here.
    CodeModeControls {
        objectName: "codeModeControlsSlot"
        view: root.view
    }
    Item {
        Layout.fillWidth: true
    }
    AttachMenu {
        view: root.view
        actions: root.actions
    }
}
