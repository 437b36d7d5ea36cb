import QtQuick
import QtQuick.Controls
import Halvern.Chat
import Halvern.Ui

// The rows of a comparison: two line-number columns, the marker and the line; gap rows stand for
// unchanged runs. Rows are made as they scroll into view.
Rectangle {
    id: view

    property FileDiffSheetModel diff
    readonly property real gutter: diff ? diff.gutterWidth : 27
    // The widest row made so far: the list scrolls sideways that far.
    property real widestRow: 0

    color: Theme.surface

    ListView {
        id: list
        objectName: "diffList"
        anchors.fill: parent
        model: view.diff
        clip: true
        topMargin: 6
        bottomMargin: 6
        contentWidth: Math.max(width, view.widestRow)
        flickableDirection: Flickable.HorizontalAndVerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOn }

        delegate: Rectangle {
            id: line
            required property string kind
            required property string lineText
            required property string oldLine
            required property string newLine
            required property string gapText
            readonly property bool isGap: kind === "gap"

            width: Math.max(list.width, lineRow.implicitWidth)
            height: isGap ? gapRow.implicitHeight + 8 : lineRow.implicitHeight + 2
            color: kind === "removed" ? Qt.rgba(1, 0.23, 0.19, 0.13)
                 : kind === "added" ? Qt.rgba(0.2, 0.78, 0.35, 0.13)
                 : isGap ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.04) : "transparent"
            onWidthChanged: if (lineRow.implicitWidth > view.widestRow) view.widestRow = lineRow.implicitWidth

            Row {
                id: gapRow
                visible: line.isGap
                x: 2 * view.gutter + 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 11
                    height: 11
                    symbol: "ellipsis"
                    color: Theme.secondaryText
                }
                Text {
                    text: line.gapText
                    color: Theme.secondaryText
                    font.pixelSize: 11
                }
            }
            Row {
                id: lineRow
                visible: !line.isGap
                y: 1
                Text {
                    width: view.gutter + 4
                    rightPadding: 4
                    horizontalAlignment: Text.AlignRight
                    text: line.oldLine
                    color: Theme.tertiaryText
                    font.family: "monospace"
                    font.pixelSize: 12
                }
                Text {
                    width: view.gutter + 4
                    rightPadding: 4
                    horizontalAlignment: Text.AlignRight
                    text: line.newLine
                    color: Theme.tertiaryText
                    font.family: "monospace"
                    font.pixelSize: 12
                }
                Text {
                    width: 18
                    horizontalAlignment: Text.AlignHCenter
                    text: line.kind === "removed" ? "\u2212" : line.kind === "added" ? "+" : ""
                    color: line.kind === "removed" ? "#FF3B30" : "#34C759"
                    font.family: "monospace"
                    font.pixelSize: 12
                }
                TextEdit {
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    rightPadding: 16
                    text: line.lineText
                    color: Theme.text
                    font.family: "monospace"
                    font.pixelSize: 12
                }
            }
        }
    }
}
