import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: bar.hasRequest && !root.textFieldHasFocus()
        onActivated: bar.reply("once")
    }

    Rectangle {
        id: frame
        x: 12
        y: 8
        width: root.width - 24
        implicitWidth: column.implicitWidth + 24
        implicitHeight: column.implicitHeight + 24
        height: implicitHeight
        radius: 14
        color: palette.window
        border.width: 1
        border.color: Qt.rgba(root.orange.r, root.orange.g, root.orange.b, 0.45)

        ColumnLayout {
            id: column
            x: 12
            y: 12
            width: frame.width - 24
            spacing: 9

            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Icon {
                    symbol: "hand.raised.fill"
                    color: root.orange
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
                Label {
                    objectName: "permissionTitle"
                    text: bar.title
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }

            TextEdit {
                id: detailText
                objectName: "permissionDetail"
                text: bar.detailExpanded ? bar.detail : bar.shortDetail
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: 11
                color: Theme.secondaryText
                clip: true
                Layout.fillWidth: true
                // Three lines, cut in the middle, until opened; the tail of a long command stays in sight.
                Layout.preferredHeight: bar.detailExpanded ? implicitHeight
                                                           : Math.min(implicitHeight, 3 * fontMetrics.lineSpacing)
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

            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Button {
                    objectName: "permissionReject"
                    text: Tr.t("agent.permission.reject", Tr.revision)
                    palette.buttonText: Theme.destructive
                    onClicked: bar.reply("reject")
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "permissionAlways"
                    visible: bar.alwaysOffered
                    text: Tr.t("agent.permission.always", Tr.revision)
                    ToolTip.visible: hovered
                    ToolTip.text: bar.alwaysHelp
                    onClicked: bar.reply("always")
                }
                Button {
                    objectName: "permissionOnce"
                    text: Tr.t("agent.permission.once", Tr.revision)
                    highlighted: true
                    onClicked: bar.reply("once")
                }
            }
        }
    }
}
