import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// The compact menu that sets the conversation's permission mode. The two modes that skip
// prompts are confirmed in an alert first; saved rules can be cleared from the same menu.
// Never disabled: a change reaches the agent with the next turn.
CapsuleMenuButton {
    id: root

    property ChatView view
    readonly property alias model: menuModel
    readonly property color red: "#FF3B30"

    objectName: "permissionModeMenu"
    hoverEnabled: true
    Accessible.name: Tr.t("agent.mode.title", Tr.revision)
    ToolTip.visible: hovered && !(menu && menu.visible)
    ToolTip.delay: 600
    ToolTip.text: Tr.t("agent.mode.title", Tr.revision)

    PermissionModeMenuModel {
        id: menuModel
        view: root.view
    }

    menuComponent: modeMenuComponent
    symbol: menuModel.symbol
    title: Tr.t(menuModel.titleKey, Tr.revision)
    titleLabel.objectName: "permissionModeTitle"
    tint: menuModel.tone === "fullTrust" ? "white" : menuModel.tone === "bypass" ? red : Theme.text
    chevronColor: menuModel.tone === "fullTrust" ? Qt.rgba(1, 1, 1, 0.8)
                : menuModel.tone === "bypass" ? Qt.rgba(red.r, red.g, red.b, 0.7)
                : Theme.tertiaryText
    fill: menuModel.tone === "fullTrust" ? red
        : menuModel.tone === "bypass" ? Qt.rgba(red.r, red.g, red.b, 0.12)
        : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)

    // A mode: its title and, below it, what it lets the agent do.
    component ModeItem: MenuItem {
        id: item
        property var entry: ({})
        objectName: "modeItem_" + (entry.mode ?? "")
        text: Tr.t(entry.titleKey ?? "", Tr.revision)
        // On the highlight of the hovered row both texts take its text colour.
        readonly property color titleColor: highlighted ? palette.highlightedText : Theme.text
        readonly property color detailColor: highlighted ? Qt.rgba(palette.highlightedText.r, palette.highlightedText.g,
                                                                   palette.highlightedText.b, 0.85)
                                                         : Theme.secondaryText
        contentItem: RowLayout {
            spacing: 8
            Icon {
                symbol: item.entry.symbol ?? ""
                color: item.titleColor
                Accessible.ignored: true
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                Layout.alignment: Qt.AlignTop
            }
            // The texts wrap at words within the menu's fixed width; the item grows to fit them.
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                Label {
                    text: item.text
                    textFormat: Text.PlainText
                    color: item.titleColor
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "modeDetail"
                    text: Tr.t(item.entry.detailKey ?? "", Tr.revision)
                    textFormat: Text.PlainText
                    color: item.detailColor
                    font.pixelSize: 11
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
        }
        // The menu closes first: a new mode remakes the entries, this one among them, and an
        // entry removed while it is being chosen would leave the menu open.
        onTriggered: {
            const mode = entry.mode
            if (item.menu)
                item.menu.close()
            menuModel.select(mode)
        }
    }

    // Made at the first click.
    Component {
        id: modeMenuComponent
        Menu {
            id: modeMenu
            objectName: "permissionModeMenuPopup"
            width: 340

            Instantiator {
                model: menuModel.items
                delegate: ModeItem { entry: modelData }
                onObjectAdded: (index, object) => modeMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => modeMenu.removeItem(object)
            }
            MenuSeparator {
                visible: menuModel.ruleCount > 0
                height: visible ? implicitHeight : 0
            }
            SymbolMenuItem {
                objectName: "clearRulesItem"
                visible: menuModel.ruleCount > 0
                height: visible ? implicitHeight : 0
                text: menuModel.clearRulesText
                symbol: "xmark.circle"
                tint: Theme.destructive
                onTriggered: menuModel.clearRules()
            }
        }
    }

    // The confirmation of a mode that skips prompts: cancel, or the destructive action.
    component ModeAlert: ConfirmationDialog {
        id: alert
        property string mode
        property string keyPrefix

        // A fixed text width: a width that follows the window would feed back into the height.
        width: 420
        destructive: true
        cancelName: objectName + "Cancel"
        actionName: objectName + "Confirm"
        title: Tr.t(keyPrefix + ".confirm.title", Tr.revision)
        message: Tr.t(keyPrefix + ".confirm.message", Tr.revision)
        actionText: Tr.t(keyPrefix + ".confirm.action", Tr.revision)
        onConfirmed: menuModel.apply(alert.mode)
    }

    // Each made the first time it is asked for.
    FirstUseLoader {
        when: menuModel.confirmingBypass
        sourceComponent: ModeAlert {
            objectName: "bypassAlert"
            mode: "bypass"
            keyPrefix: "agent.bypass"
            shown: menuModel.confirmingBypass
            onDismissed: menuModel.confirmingBypass = false
        }
    }
    FirstUseLoader {
        when: menuModel.confirmingFullTrust
        sourceComponent: ModeAlert {
            objectName: "fullTrustAlert"
            mode: "fullTrust"
            keyPrefix: "agent.fullTrust"
            shown: menuModel.confirmingFullTrust
            onDismissed: menuModel.confirmingFullTrust = false
        }
    }
}
