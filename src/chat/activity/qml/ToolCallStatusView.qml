import QtQuick
import QtQuick.Controls
import Halvern.Ui

// The status of a tool call: a spinner while it runs, else an icon with a short label.
Row {
    id: root

    property string status

    readonly property var looks: ({
        "waiting": { symbol: "hand.raised.fill", key: "agent.tool.status.waiting", color: "#FF9500" },
        "done": { symbol: "checkmark.circle.fill", key: "", color: "#34C759" },
        "error": { symbol: "exclamationmark.triangle.fill", key: "agent.tool.status.error", color: "#FF3B30" },
        "denied": { symbol: "nosign", key: "agent.tool.status.denied", color: "" },
        "interrupted": { symbol: "stop.circle", key: "agent.tool.status.interrupted", color: "" }
    })
    readonly property var look: looks[status] ?? null
    readonly property color tint: look && look.color !== "" ? look.color : Theme.secondaryText

    spacing: 4
    Accessible.name: status === "done" ? Tr.t("agent.tool.status.done", Tr.revision) : label.text

    Spinner {
        visible: root.status === "running"
        running: visible
        width: 14
        height: 14
        color: Theme.secondaryText
    }
    Icon {
        visible: root.look !== null
        anchors.verticalCenter: parent.verticalCenter
        width: 13
        height: 13
        symbol: root.look ? root.look.symbol : ""
        color: root.tint
    }
    Text {
        id: label
        objectName: "statusLabel"
        visible: text !== ""
        anchors.verticalCenter: parent.verticalCenter
        text: root.look && root.look.key !== "" ? Tr.t(root.look.key, Tr.revision) : ""
        color: root.tint
        font.pixelSize: 11
        font.weight: Font.Medium
    }
}
