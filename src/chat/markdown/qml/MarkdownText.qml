import QtQuick
import Halvern.Chat
import Halvern.Ui

// The text of one message as Markdown: its blocks stacked with the chat's spacing. Set
// `streaming` while the text is a reply still arriving: it is then parsed incrementally, only
// the changed tail of the blocks is redrawn, and code stays uncoloured until the end. Only the
// blocks near the visible part of the window are drawn; the others hold their place.
Item {
    id: root

    property string text
    // A document fed elsewhere (a message's own, fed in C++ so a long reply's text never passes
    // through here at each update); without one, `text` is parsed here.
    property MarkdownDocument document: null
    readonly property MarkdownDocument shown: document ? document : ownDocument
    property bool streaming: false
    // The chat typography; without one, the system font at 14 points.
    property ChatTypography typography: null
    property color textColor: palette.windowText

    readonly property string family: typography ? typography.family : ""
    readonly property real bodySize: typography ? typography.bodySize : 14
    readonly property bool dark: Markdown.isDark(palette.window)
    readonly property int blockCount: shown.count

    implicitHeight: column.implicitHeight

    MarkdownDocument {
        id: ownDocument
        text: root.document ? "" : root.text
    }
    Binding { target: root.shown; property: "streaming"; value: root.streaming }
    Binding { target: root.shown; property: "bodySize"; value: root.bodySize }
    // The width that blocks not drawn are estimated for. A message being made passes through
    // several widths in one go, and each would estimate every such block again: only the last
    // one counts, once the current work is done. Blocks drawn follow the width at once.
    onWidthChanged: Qt.callLater(root.applyLineWidth)
    function applyLineWidth() {
        if (root.shown)
            root.shown.lineWidth = root.width
    }
    // A new width or size changes the height of every block not drawn: laid out once, not once each.
    Connections {
        target: root.shown
        function onHeightsAboutToChange() { column.holdLayout() }
        function onHeightsChanged() { column.releaseLayout() }
    }

    VisibleSpan {
        id: span
        width: root.width
        height: root.height
        onSpanChanged: root.shown.setViewport(visibleTop, visibleBottom)
    }
    onShownChanged: {
        applyLineWidth()
        if (span.ready)
            shown.setViewport(span.visibleTop, span.visibleBottom)
    }

    // Rows are made once the visible span is known, so that a long text draws only the blocks
    // near it; made all at once, they are laid out once, not once each.
    readonly property MarkdownDocument blockModel: span.ready ? root.shown : null
    function attachBlocks() {
        column.holdLayout()
        blocks.model = blockModel
        column.releaseLayout()
    }
    onBlockModelChanged: attachBlocks()
    Component.onCompleted: {
        applyLineWidth()
        attachBlocks()
    }

    StackColumn {
        id: column
        objectName: "markdownColumn"
        width: root.width

        Repeater {
            id: blocks

            // One loader per block, standing for it while it is not drawn: a long reply makes
            // thousands of these at once, so each is a single object.
            delegate: Loader {
                id: row

                required property int index
                required property string kind
                required property int revision
                required property real topPadding
                required property bool live
                required property real extent

                width: column.width
                height: item ? item.implicitHeight : row.topPadding + row.extent
                active: row.live
                sourceComponent: MarkdownBlockView {
                    objectName: "markdownBlock" + row.index
                    topPadding: row.topPadding
                    kind: row.kind
                    // Read again whenever the row's block changes.
                    block: (row.revision, root.shown.blockData(row.index))
                    family: root.family
                    bodySize: root.bodySize
                    textColor: root.textColor
                    dark: root.dark
                    streaming: root.streaming
                    onImplicitHeightChanged: root.shown.measure(row.index, implicitHeight - topPadding)
                    Component.onCompleted: root.shown.measure(row.index, implicitHeight - topPadding)
                }
            }
        }
    }
}
