import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Chat

// The reasoning capsule of a model that reasons: a brain, the conversation's level and a
// chevron; it lists the levels with the current one ticked.
AbstractButton {
    id: root

    property ModelMenus menus

    objectName: "reasoningMenu"
    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    hoverEnabled: true
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: Tr.t("chatOptions.reasoning", Tr.revision)
    ToolTip.text: Tr.t("chatOptions.reasoning", Tr.revision)
    ToolTip.visible: hovered && !menu.visible
    ToolTip.delay: 600

    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
    }

    contentItem: RowLayout {
        spacing: 5
        Icon {
            symbol: "brain"
            color: Theme.text
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            Accessible.ignored: true
        }
        Label {
            objectName: "reasoningMenuTitle"
            text: root.menus && root.menus.reasoningKey.length > 0 ? Tr.t(root.menus.reasoningKey, Tr.revision) : ""
            textFormat: Text.PlainText
            maximumLineCount: 1
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Icon {
            symbol: "chevron.down"
            color: Theme.tertiaryText
            Layout.preferredWidth: 9
            Layout.preferredHeight: 9
            Accessible.ignored: true
        }
    }

    onClicked: menu.popup(root, 0, root.height + 4)

    Menu {
        id: menu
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
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
