import QtQuick
import Halvern.Chat
import Halvern.Ui

// The text of one message as Markdown: its blocks stacked with the chat's spacing. Set
// `streaming` while the text is a reply still arriving: it is then parsed incrementally, only
// the changed tail of the blocks is redrawn, and code stays uncoloured until the end.
Item {
    id: root

    property string text
    property bool streaming: false
    // The chat typography; without one, the system font at 14 points.
    property ChatTypography typography: null
    property color textColor: palette.windowText

    readonly property string family: typography ? typography.family : ""
    readonly property real bodySize: typography ? typography.bodySize : 14
    readonly property bool dark: Markdown.isDark(palette.window)
    readonly property int blockCount: document.count

    implicitHeight: column.implicitHeight

    MarkdownDocument {
        id: document
        text: root.text
        streaming: root.streaming
        bodySize: root.bodySize
    }

    StackColumn {
        id: column
        width: root.width

        Repeater {
            model: document

            delegate: Item {
                id: row

                required property int index
                required property string kind
                required property var block
                required property real topPadding

                width: column.width
                height: row.topPadding + blockView.implicitHeight

                MarkdownBlockView {
                    id: blockView
                    objectName: "markdownBlock" + row.index
                    y: row.topPadding
                    width: row.width
                    kind: row.kind
                    block: row.block
                    family: root.family
                    bodySize: root.bodySize
                    textColor: root.textColor
                    dark: root.dark
                    streaming: root.streaming
                }
            }
        }
    }
}
