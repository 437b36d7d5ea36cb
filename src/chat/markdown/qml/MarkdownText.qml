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
        // The viewport first: without one, every block would be drawn.
        if (blockModel)
            blockModel.setViewport(span.visibleTop, span.visibleBottom)
        blocks.model = blockModel ? blockModel.liveBlocks : null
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

        // The blocks not drawn, above and below those drawn, each run as one space.
        Item {
            objectName: "markdownAbove"
            width: column.width
            height: root.blockModel ? root.blockModel.heightAbove : 0
        }

        Repeater {
            id: blocks

            delegate: MarkdownBlockView {
                id: row

                required property int blockIndex
                required property string blockKind
                required property int blockRevision
                required property real blockTopPadding

                objectName: "markdownBlock" + row.blockIndex
                width: column.width
                topPadding: row.blockTopPadding
                kind: row.blockKind
                // Read again whenever the row's block changes.
                block: (row.blockRevision, root.shown.blockData(row.blockIndex))
                family: root.family
                bodySize: root.bodySize
                textColor: root.textColor
                dark: root.dark
                streaming: root.streaming
                onImplicitHeightChanged: root.shown.measure(row.blockIndex, implicitHeight - topPadding)
                Component.onCompleted: root.shown.measure(row.blockIndex, implicitHeight - topPadding)
            }
        }

        Item {
            objectName: "markdownBelow"
            width: column.width
            height: root.blockModel ? root.blockModel.heightBelow : 0
        }
    }
}
