import QtQuick
import QtQuick.Controls
import Halvern.Ui

// The three mode buttons; a button is selected only when the stored mode is exactly its value.
Rectangle {
    id: modeSwitch
    property string mode
    signal chosen(string mode)
    Accessible.role: Accessible.Grouping
    Accessible.name: Tr.t("mac.mode.switch", Tr.revision)
    implicitWidth: buttons.implicitWidth + 6
    implicitHeight: buttons.implicitHeight + 6
    radius: height / 2
    color: Theme.surface
    border.color: Theme.separator
    Row {
        id: buttons
        anchors.centerIn: parent
        spacing: 2
        Repeater {
            model: [
                { raw: "chat", key: "mac.mode.chat", symbol: "bubble.left" },
                { raw: "code", key: "mac.mode.code", symbol: "chevron.left.forwardslash.chevron.right" },
                { raw: "roleplay", key: "mac.mode.roleplay", symbol: "theatermasks" }
            ]
            delegate: AbstractButton {
                id: button
                required property var modelData
                objectName: "mode_" + modelData.raw
                width: 32
                height: 23
                checked: modeSwitch.mode === modelData.raw
                Accessible.name: Tr.t(modelData.key, Tr.revision)
                ToolTip.visible: hovered
                ToolTip.text: Tr.t(modelData.key, Tr.revision)
                FocusRing { radius: height / 2 + 2 }
                background: Rectangle {
                    radius: height / 2
                    color: button.checked ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1) : "transparent"
                }
                contentItem: Item {
                    Icon {
                        anchors.centerIn: parent
                        width: 15
                        height: 15
                        symbol: button.modelData.symbol
                        color: button.checked ? Theme.text : Theme.secondaryText
                    }
                }
                onClicked: modeSwitch.chosen(modelData.raw)
            }
        }
    }
}
