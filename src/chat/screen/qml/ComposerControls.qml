import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Chat

// The controls row above the conversation's composer: the model menu, the reasoning menu of a
// model that reasons, code mode's project controls, and the attach menu at the trailing end.
// The chips wrap onto further lines when the row is narrow, and a chip wider than the whole
// row is shortened, so the attach menu and the composer under it always stay in view.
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

    Flow {
        id: chips
        objectName: "composerChips"
        spacing: 8
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop

        ModelMenu {
            menus: menus
            width: Math.min(implicitWidth, chips.width)
        }
        ReasoningMenu {
            menus: menus
            visible: menus.showsReasoningMenu
            width: Math.min(implicitWidth, chips.width)
        }
        // Code mode's project folder and permission mode controls sit here.
        CodeModeControls {
            objectName: "codeModeControlsSlot"
            view: root.view
            width: Math.min(implicitWidth, chips.width)
        }
    }
    AttachMenu {
        view: root.view
        actions: root.actions
        Layout.alignment: Qt.AlignTop
    }
}
