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
        contentItem: RowLayout {
            spacing: 8
            Icon {
                symbol: item.entry.symbol ?? ""
                color: Theme.text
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
                    color: Theme.text
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "modeDetail"
                    text: Tr.t(item.entry.detailKey ?? "", Tr.revision)
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                    font.pixelSize: 11
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
        }
        onTriggered: menuModel.select(entry.mode)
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
    component ModeAlert: Dialog {
        id: alert
        property string mode
        property string keyPrefix
        property bool shown
        signal dismissed()

        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        visible: shown
        closePolicy: Popup.CloseOnEscape
        // A fixed text width: a width that follows the window would feed back into the height.
        contentWidth: 380
        title: Tr.t(keyPrefix + ".confirm.title", Tr.revision)
        Label {
            width: 380
            text: Tr.t(alert.keyPrefix + ".confirm.message", Tr.revision)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondaryText
        }
        footer: DialogButtonBox {
            Button {
                objectName: alert.objectName + "Cancel"
                text: Tr.t("common.cancel", Tr.revision)
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: alert.objectName + "Confirm"
                text: Tr.t(alert.keyPrefix + ".confirm.action", Tr.revision)
                palette.buttonText: Theme.destructive
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    menuModel.apply(alert.mode)
                    alert.dismissed()
                }
            }
        }
        onClosed: dismissed()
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
