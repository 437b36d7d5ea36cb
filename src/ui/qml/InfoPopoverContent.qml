import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// A title and explanatory lines, 300 points wide with a 16-point margin (full width with 24 when
// compact).
Item {
    id: content
    property string title
    property var lines: []
    property bool compact: false
    readonly property real margin: compact ? 24 : 16
    implicitWidth: compact ? column.implicitWidth + 2 * margin : 300
    implicitHeight: column.implicitHeight + 2 * margin

    ColumnLayout {
        id: column
        x: content.margin
        y: content.margin
        width: content.width - 2 * content.margin
        spacing: 8
        Label {
            Layout.fillWidth: true
            text: content.title
            font.bold: true
            color: Theme.text
            wrapMode: Text.Wrap
        }
        Repeater {
            model: content.lines
            Label {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                color: Theme.secondaryText
                font.pointSize: Qt.application.font.pointSize * 0.92
                wrapMode: Text.Wrap
            }
        }
    }
}
