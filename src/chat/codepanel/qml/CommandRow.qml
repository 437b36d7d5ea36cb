import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// One shell command of the agent: its state, summary and command line; its output when open.
Item {
    id: row

    property MacCodePanel panel
    property var command

    objectName: "commandRow"
    implicitHeight: column.implicitHeight + 14

    ColumnLayout {
        id: column
        x: 8
        y: 7
        width: parent.width - 16
        spacing: 6

        AbstractButtonRow {
            objectName: "commandHeader"
            Layout.fillWidth: true
            rowSpacing: 8
            onClicked: row.panel.toggleCommand(row.command.id)

            Item {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                Layout.alignment: Qt.AlignTop
                Spinner {
                    anchors.fill: parent
                    visible: row.command.state === "running"
                    running: visible
                    color: Theme.secondaryText
                }
                Icon {
                    anchors.centerIn: parent
                    visible: row.command.state !== "running"
                    width: 14
                    height: 14
                    symbol: ({ failed: "xmark.circle.fill", waiting: "hand.raised.fill", succeeded: "checkmark.circle.fill",
                               timedOut: "clock.badge.exclamationmark", denied: "nosign", interrupted: "stop.circle" })[row.command.state] || "circle"
                    color: row.command.state === "failed" ? "#FF3B30"
                         : row.command.state === "succeeded" ? "#34C759"
                         : (row.command.state === "waiting" || row.command.state === "timedOut") ? "#FF9500"
                         : Theme.secondaryText
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 2
                Text {
                    visible: row.command.summary !== ""
                    Layout.fillWidth: true
                    text: row.command.summary
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                    font.pixelSize: 11
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "commandLine"
                    Layout.fillWidth: true
                    text: row.command.command
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.family: "monospace"
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    wrapMode: Text.WrapAnywhere
                    elide: Text.ElideRight
                    maximumLineCount: row.command.expanded ? 10000 : 2
                }
            }
            Text {
                objectName: "commandNote"
                visible: text !== ""
                Layout.alignment: Qt.AlignTop
                text: { Tr.revision; return row.command.note }
                color: Theme.secondaryText
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
        }

        // The output box: at most 180 high, scrolling both ways.
        Rectangle {
            objectName: "commandOutput"
            visible: row.command.expanded
            Layout.fillWidth: true
            Layout.leftMargin: 26
            Layout.preferredHeight: Math.min(180, output.implicitHeight + 16)
            radius: 6
            color: Qt.rgba(0, 0, 0, 0.06)
            clip: true
            Flickable {
                anchors.fill: parent
                anchors.margins: 8
                contentWidth: output.implicitWidth
                contentHeight: output.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
                TextEdit {
                    id: output
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    text: row.command.expanded ? row.command.output : ""
                    color: row.command.hasOutput ? Theme.text : Theme.secondaryText
                    font.family: "monospace"
                    font.pixelSize: 11
                }
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: commandMenu.popup()
    }
    Menu {
        id: commandMenu
        MenuItem {
            text: Tr.t("codePanel.command.copy", Tr.revision)
            onTriggered: row.panel.copyText(row.command.command)
        }
    }
}
