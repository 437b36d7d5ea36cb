import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// A unified diff, one coloured line per row, scrolling past 220 pt.
ScrollView {
    id: root

    property string diff
    readonly property var lines: diff.length > 0 ? diff.split("\n") : []

    implicitHeight: Math.min(220, column.implicitHeight)
    clip: true

    Column {
        id: column
        width: root.availableWidth
        Repeater {
            model: root.lines
            delegate: Rectangle {
                required property string modelData
                readonly property string style: ToolPresentation.diffLineStyle(modelData)
                width: column.width
                height: line.implicitHeight
                color: style === "added" ? Qt.rgba(0.2, 0.78, 0.35, 0.1)
                     : style === "removed" ? Qt.rgba(1, 0.23, 0.19, 0.1) : "transparent"
                Text {
                    id: line
                    x: 4
                    width: parent.width - 8
                    text: parent.modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: parent.style === "secondary" ? Theme.secondaryText
                         : parent.style === "added" ? "#34C759"
                         : parent.style === "removed" ? "#FF3B30" : Theme.text
                }
            }
        }
    }
}
