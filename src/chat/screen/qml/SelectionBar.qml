import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Chat

// Takes the composer's place while messages are selected: select all or none, the count, and
// delete (the screen asks first).
RowLayout {
    id: root

    property ChatView view
    property ComposerActions actions

    Button {
        flat: true
        text: Tr.t(root.actions && root.actions.allSelected ? "chat.select.deselectAll" : "chat.select.selectAll",
                   Tr.revision)
        onClicked: root.actions.toggleSelectAll()
    }
    Item { Layout.fillWidth: true }
    Label {
        text: Tr.format("chat.selected.count", [root.view ? root.view.selectedCount : 0], Tr.revision)
        color: Theme.secondaryText
        font.pixelSize: 13
    }
    Item { Layout.fillWidth: true }
    Button {
        flat: true
        text: Tr.t("common.delete", Tr.revision)
        enabled: root.view !== null && root.view.selectedCount > 0
        palette.buttonText: Theme.destructive
        onClicked: root.view.showingDeleteSelected = true
    }
}
