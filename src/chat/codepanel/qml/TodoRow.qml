import QtQuick
import QtQuick.Layouts
import Halvern.Ui

// One to-do item: its status mark and its text, struck through once done or dropped.
Rectangle {
    id: row
    property string content
    property string status
    property bool isGenerating
    readonly property bool finished: status === "completed" || status === "cancelled"

    implicitHeight: line.implicitHeight + 10
    radius: 7
    color: status === "in_progress" ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1) : "transparent"

    RowLayout {
        id: line
        x: 8
        y: 5
        width: parent.width - 16
        spacing: 8
        Icon {
            id: mark
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            symbol: row.status === "in_progress" ? "circle.dotted.circle"
                  : row.status === "completed" ? "checkmark.circle.fill"
                  : row.status === "cancelled" ? "minus.circle" : "circle"
            color: row.status === "in_progress" ? Theme.accent
                 : row.status === "completed" ? "#34C759" : Theme.tertiaryText
            // The in-progress mark pulses only while the reply is being written.
            SequentialAnimation on opacity {
                running: row.status === "in_progress" && row.isGenerating
                loops: Animation.Infinite
                onRunningChanged: if (!running) mark.opacity = 1
                NumberAnimation { to: 0.35; duration: 600 }
                NumberAnimation { to: 1; duration: 600 }
            }
        }
        Text {
            Layout.fillWidth: true
            text: row.content
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            font.weight: row.status === "in_progress" ? Font.DemiBold : Font.Normal
            font.strikeout: row.finished
            color: row.finished ? Theme.secondaryText : Theme.text
        }
    }
}
