import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// A server's status: ready with its tool count, a failure, starting or stopped.
RowLayout {
    id: line
    property string status
    property string text

    spacing: 4

    readonly property color tint: status === "ready" ? "#34C759" : status === "failed" ? "#FF3B30" : Theme.secondaryText

    Spinner {
        visible: line.status === "starting"
        running: visible
        Layout.preferredWidth: 14
        Layout.preferredHeight: 14
        Layout.rightMargin: 4
        color: Theme.secondaryText
    }
    Icon {
        visible: line.status !== "starting"
        Layout.preferredWidth: 12
        Layout.preferredHeight: 12
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 2
        symbol: line.status === "ready" ? "checkmark.circle.fill"
              : line.status === "failed" ? "exclamationmark.triangle.fill" : "circle"
        color: line.tint
    }
    Label {
        objectName: "statusText"
        Layout.fillWidth: true
        text: line.text
        textFormat: Text.PlainText
        color: line.tint
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        font.pointSize: Qt.application.font.pointSize * 0.85
    }
}
