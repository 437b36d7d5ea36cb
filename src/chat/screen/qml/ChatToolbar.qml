import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// The chat screen's toolbar group, right-aligned in its header row: the conversation's cost,
// the switch into and out of selection mode, the options button and, in code mode, the
// code-panel switch.
Row {
    id: toolbar

    property ChatView view
    readonly property alias model: toolbarModel

    spacing: 2

    ChatToolbarModel {
        id: toolbarModel
        view: toolbar.view
    }

    component ToolbarButton: AbstractButton {
        id: button
        property string symbol
        property string labelKey
        property bool showsTooltip: false
        width: 29
        height: 29
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        hoverEnabled: true
        Accessible.name: Tr.t(labelKey, Tr.revision)
        FocusRing { radius: 8 }
        background: Rectangle {
            radius: 6
            color: Theme.text
            opacity: button.enabled && button.hovered ? (button.down ? 0.12 : 0.07) : 0
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                width: 16
                height: 16
                symbol: button.symbol
                color: Theme.secondaryText
                opacity: button.enabled ? 1 : 0.4
            }
        }
        ToolTip.visible: showsTooltip && hovered
        ToolTip.delay: 600
        ToolTip.text: Tr.t(labelKey, Tr.revision)
    }

    ConversationCostBadge {
        objectName: "costBadge"
        anchors.verticalCenter: parent.verticalCenter
        messages: toolbar.view ? toolbar.view.sortedMessages : []
    }
    ToolbarButton {
        objectName: "selectionToggle"
        visible: toolbarModel.showsSelectionToggle
        enabled: toolbarModel.selectionToggleEnabled
        symbol: toolbarModel.selectionSymbol
        labelKey: toolbarModel.selectionLabelKey
        onClicked: toolbarModel.toggleSelectionMode()
    }
    ToolbarButton {
        objectName: "optionsButton"
        symbol: "slider.horizontal.3"
        labelKey: "chat.options.title"
        onClicked: toolbarModel.openOptions()
    }
    ToolbarButton {
        objectName: "codePanelToggle"
        visible: toolbarModel.showsCodePanelToggle
        symbol: "sidebar.right"
        labelKey: toolbarModel.codePanelLabelKey
        showsTooltip: true
        onClicked: toolbarModel.toggleCodePanel()
    }
}
