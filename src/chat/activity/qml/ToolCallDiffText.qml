import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
                readonly property string mark: modelData.length > 0 ? modelData[0] : ""
                readonly property bool header: modelData.startsWith("+++") || modelData.startsWith("---")
                width: column.width
                height: line.implicitHeight
                color: header ? "transparent"
                     : mark === "+" ? Qt.rgba(0.2, 0.78, 0.35, 0.15)
                     : mark === "-" ? Qt.rgba(1, 0.23, 0.19, 0.15) : "transparent"
                Text {
                    id: line
                    x: 4
                    width: parent.width - 8
                    text: parent.modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: parent.mark === "@" ? Theme.secondaryText : Theme.text
                }
            }
        }
    }
}
