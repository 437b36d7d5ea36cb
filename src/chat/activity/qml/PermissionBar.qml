import QtQuick
import QtQuick.Controls
import Halvern.Chat
import Halvern.Ui

// The pending permission request of a conversation with its answers. Escape rejects; Return
// approves only while no text field has the focus, so typing in the composer never runs a call.
Item {
    id: root

    property alias conversationID: bar.conversationID
    readonly property alias model: bar
    readonly property color orange: "#FF9500"

    visible: bar.hasRequest
    implicitWidth: frame.implicitWidth + 24
    implicitHeight: bar.hasRequest ? frame.implicitHeight + 8 : 0

    PermissionBarModel { id: bar }

    function textFieldHasFocus() {
        const item = root.Window.activeFocusItem
        return item !== null && item !== undefined
            && (item instanceof TextInput || item instanceof TextEdit) && !(item.readOnly ?? false)
    }

    Shortcut {
        sequence: "Escape"
        enabled: bar.hasRequest
        onActivated: bar.reply("reject")
    }
    // Escape that closed an open menu of this window refuses as well: the question waits in
    // plain sight, and Escape is its refusal wherever the focus is.
    Connections {
        target: KeyRouter
        enabled: bar.hasRequest
        function onMenusEscaped(window) {
            if (window === root.Window.window)
                bar.reply("reject")
        }
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: bar.hasRequest && !root.textFieldHasFocus()
        onActivated: bar.reply("once")
    }

    // Plain anchors and positioners, no layouts: the bar is built while hidden, and a layout
    // that first runs from hidden can drop or misplace a button on the first show. Consent must
    // never lose its refusal.
    Rectangle {
        id: frame
        objectName: "permissionFrame"
        x: 12
        y: 8
        width: Math.max(0, root.width - 24)
        implicitWidth: buttons.implicitWidth + 24
        implicitHeight: column.implicitHeight + 24
        height: implicitHeight
        radius: 14
        color: Theme.surface
        border.width: 1
        border.color: Qt.rgba(root.orange.r, root.orange.g, root.orange.b, 0.45)

        Column {
            id: column
            x: 12
            y: 12
            width: Math.max(0, frame.width - 24)
            spacing: 9

            Item {
                width: column.width
                height: Math.max(16, titleLabel.implicitHeight)
                Icon {
                    id: titleIcon
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    symbol: "hand.raised.fill"
                    color: root.orange
                }
                Label {
                    id: titleLabel
                    objectName: "permissionTitle"
                    anchors.left: titleIcon.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: bar.title
                    color: Theme.text
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
            }

            TextEdit {
                id: detailText
                objectName: "permissionDetail"
                width: column.width
                text: bar.detailExpanded ? bar.detail : bar.shortDetail
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: 11
                color: Theme.secondaryText
                selectionColor: Theme.accent
                clip: true
                // Three lines, cut in the middle, until opened; the tail of a long command stays in sight.
                height: bar.detailExpanded ? implicitHeight : Math.min(implicitHeight, 3 * fontMetrics.lineSpacing)
                FontMetrics { id: fontMetrics; font: detailText.font }
            }
            Button {
                objectName: "permissionShowAll"
                visible: bar.detailExpanded || bar.shortDetail !== bar.detail
                         || detailText.implicitHeight > 3 * fontMetrics.lineSpacing + 1
                flat: true
                text: bar.detailExpanded ? Tr.t("agent.permission.detail.less", Tr.revision)
                                         : Tr.t("agent.permission.detail.all", Tr.revision)
                onClicked: bar.detailExpanded = !bar.detailExpanded
            }

            // Deny at the leading end, the grants at the trailing end.
            Item {
                id: buttons
                objectName: "permissionButtons"
                width: column.width
                implicitWidth: rejectButton.implicitWidth + alwaysButton.implicitWidth + onceButton.implicitWidth + 32
                height: Math.max(rejectButton.implicitHeight, onceButton.implicitHeight)
                ThemedButton {
                    id: rejectButton
                    objectName: "permissionReject"
                    anchors.left: parent.left
                    text: Tr.t("agent.permission.reject", Tr.revision)
                    destructive: true
                    onClicked: bar.reply("reject")
                }
                ThemedButton {
                    id: alwaysButton
                    objectName: "permissionAlways"
                    anchors.right: onceButton.left
                    anchors.rightMargin: 8
                    visible: bar.alwaysOffered
                    text: Tr.t("agent.permission.always", Tr.revision)
                    ToolTip.visible: hovered
                    ToolTip.text: bar.alwaysHelp
                    onClicked: bar.reply("always")
                }
                ThemedButton {
                    id: onceButton
                    objectName: "permissionOnce"
                    anchors.right: parent.right
                    text: Tr.t("agent.permission.once", Tr.revision)
                    highlighted: true
                    onClicked: bar.reply("once")
                }
            }
        }
    }
}
