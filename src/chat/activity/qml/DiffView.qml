import QtQuick
import QtQuick.Controls
import Halvern.Chat
import Halvern.Ui

// A unified diff, one unwrapped monospaced line per row coloured by its leading characters, in
// a box that scrolls both ways and is at most 320 pt high. The lines are one read-only text, so
// a selection can span lines and copying gives the diff's own text.
Rectangle {
    id: root

    property string diff

    // One entry per line (split at every line feed), equal lines being separate rows.
    readonly property var styles: ToolPresentation.diffLineStyles(diff)
    readonly property alias textItem: edit
    readonly property real rowHeight: edit.lineCount > 0 ? edit.contentHeight / edit.lineCount : 0

    implicitHeight: Math.min(320, flick.contentHeight)
    radius: 6
    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.03)

    Flickable {
        id: flick
        objectName: "diffScroll"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: Math.max(width, edit.implicitWidth)
        contentHeight: edit.implicitHeight
        // Shown whenever there is more to scroll to, hidden otherwise.
        ScrollBar.vertical: ScrollBar { policy: flick.contentHeight > flick.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        ScrollBar.horizontal: ScrollBar { policy: flick.contentWidth > flick.width + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        // Row backgrounds across the full width, behind the text.
        Repeater {
            model: root.styles
            delegate: Rectangle {
                required property string modelData
                required property int index
                objectName: "diffRow"
                y: index * root.rowHeight
                width: flick.contentWidth
                height: root.rowHeight
                color: modelData === "added" ? Qt.rgba(0.2, 0.78, 0.35, 0.1)
                     : modelData === "removed" ? Qt.rgba(1, 0.23, 0.19, 0.1) : "transparent"
            }
        }

        TextEdit {
            id: edit
            objectName: "diffText"
            leftPadding: 6
            rightPadding: 6
            // An empty diff still shows one row.
            text: root.diff.length > 0 ? root.diff : " "
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.NoWrap
            readOnly: true
            selectByMouse: true
            persistentSelection: true
            font.family: "monospace"
            font.pixelSize: 11
            color: Theme.text
            selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
            selectedTextColor: Theme.text
        }
        DiffHighlighter {
            document: edit.textDocument
            primaryColor: Theme.text
            secondaryColor: Theme.secondaryText
            addedColor: "#34C759"
            removedColor: "#FF3B30"
        }
    }
}
