import QtQuick
import QtQuick.Layouts
import Halvern.Ui

// The to-do list of a "todowrite" call: one row per item, in the agent's order, its status as a
// symbol beside the text. Rows go by position, so two equal items are two rows. A layout, not a
// Column: a Column leaves out rows of no width and so measures 0 high before it is given a
// width, and a card made open (a chat reopened at launch) then never gave it one.
ColumnLayout {
    id: root

    // Each {content, status}; status is "pending", "inProgress", "completed" or "cancelled".
    property var items: []

    spacing: 6

    Repeater {
        model: root.items
        delegate: Item {
            id: row
            objectName: "todoRow"
            required property var modelData
            required property int index
            readonly property string status: modelData.status
            readonly property bool done: status === "completed" || status === "cancelled"

            Layout.fillWidth: true
            implicitHeight: label.implicitHeight

            Icon {
                objectName: "todoSymbol"
                // Centred on the first line however far the text wraps.
                y: Math.max(0, (firstLine.height - height) / 2)
                width: 13
                height: 13
                symbol: row.status === "inProgress" ? "circle.lefthalf.filled"
                      : row.status === "completed" ? "checkmark.circle.fill"
                      : row.status === "cancelled" ? "xmark.circle" : "circle"
                color: row.status === "inProgress" ? Theme.accent : Theme.secondaryText
            }
            Text {
                id: label
                objectName: "todoText"
                x: 13 + 8
                width: Math.max(0, row.width - x)
                text: row.modelData.content
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                font.weight: row.status === "inProgress" ? Font.DemiBold : Font.Normal
                font.strikeout: row.done
                color: row.done ? Theme.secondaryText : Theme.text
            }
            FontMetrics {
                id: firstLine
                font: label.font
                readonly property real height: lineSpacing
            }
        }
    }
}
