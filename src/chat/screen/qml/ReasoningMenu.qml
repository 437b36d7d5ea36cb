import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// The reasoning capsule of a model that reasons: a brain, the conversation's level and a
// chevron; it lists the levels with the current one ticked.
CapsuleMenuButton {
    id: root

    property ModelMenus menus

    objectName: "reasoningMenu"
    hoverEnabled: true
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: Tr.t("chatOptions.reasoning", Tr.revision)
    ToolTip.text: Tr.t("chatOptions.reasoning", Tr.revision)
    ToolTip.visible: hovered && !(menu && menu.visible)
    ToolTip.delay: 600

    menuComponent: levelMenuComponent
    menuGap: 4
    symbol: "brain"
    symbolSize: 14
    title: menus && menus.reasoningKey.length > 0 ? Tr.t(menus.reasoningKey, Tr.revision) : ""
    titleLabel.objectName: "reasoningMenuTitle"

    // Made at the first click.
    Component {
        id: levelMenuComponent
        Menu {
            id: levelMenu
            objectName: "reasoningMenuPopup"

            Instantiator {
                model: root.menus ? root.menus.reasoningLevels : []
                delegate: CheckmarkMenuItem {
                    required property var modelData
                    objectName: "reasoningItem:" + modelData.raw
                    text: Tr.t(modelData.key, Tr.revision)
                    marked: modelData.checked
                    onTriggered: root.menus.pickReasoning(modelData.raw)
                }
                onObjectAdded: (index, object) => levelMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => levelMenu.removeItem(object)
            }
        }
    }
}
