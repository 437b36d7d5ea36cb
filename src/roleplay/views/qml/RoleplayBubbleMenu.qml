import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// The context menu of a story line: copy and select text always; regenerate, edit and resend,
// and delete from here only where the line allows them, disabled while the story is busy.
Menu {
    id: menu

    required property RoleplayMessageBubbleModel model
    signal selectTextRequested()

    objectName: "bubbleMenu"

    SymbolMenuItem {
        objectName: "copyItem"
        text: Tr.t("roleplay.chat.copy", Tr.revision)
        symbol: "doc.on.doc"
        onTriggered: menu.model.copyFromMenu()
    }
    SymbolMenuItem {
        objectName: "selectTextItem"
        text: Tr.t("roleplay.chat.selectText", Tr.revision)
        symbol: "text.cursor"
        onTriggered: menu.selectTextRequested()
    }
    SymbolMenuItem {
        objectName: "regenerateItem"
        visible: menu.model.regenerateKey.length > 0
        height: visible ? implicitHeight : 0
        enabled: !menu.model.isBusy
        text: visible ? Tr.t(menu.model.regenerateKey, Tr.revision) : ""
        symbol: "arrow.clockwise"
        onTriggered: menu.model.regenerate()
    }
    SymbolMenuItem {
        objectName: "editItem"
        visible: menu.model.showsEditItem
        height: visible ? implicitHeight : 0
        enabled: !menu.model.isBusy
        text: Tr.t("chat.action.editResend", Tr.revision)
        symbol: "arrow.counterclockwise"
        onTriggered: menu.model.editResend()
    }
    MenuSeparator {
        visible: menu.model.showsDeleteItem
        height: visible ? implicitHeight : 0
    }
    SymbolMenuItem {
        objectName: "deleteItem"
        visible: menu.model.showsDeleteItem
        height: visible ? implicitHeight : 0
        enabled: !menu.model.isBusy
        text: Tr.t("roleplay.chat.deleteFromHere", Tr.revision)
        symbol: "trash"
        tint: Theme.destructive
        onTriggered: menu.model.deleteFromHere()
    }
}
