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
    // The opaque colour the text is drawn over, when it is known (see CodeBlockView).
    property color backdrop: "transparent"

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

    VisibleSpan {
        id: span
        width: root.width
        height: root.height
        onSpanChanged: root.shown.setViewport(visibleTop, visibleBottom)
    }
    // A streamed update moves the text in its list (a following list scrolls with it): the span
    // is read again once the update's work is done, before the frame it asks for, so the blocks
    // it brings near or lets go change in that frame, not in one of their own after it.
    Connections {
        target: root.shown
        function onTextChanged() {
            if (span.ready)
                Qt.callLater(span.refresh)
        }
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
        // The viewport first: without one, every block would be drawn.
        if (blockModel)
            blockModel.setViewport(span.visibleTop, span.visibleBottom)
        column.document = blockModel
    }
    onBlockModelChanged: attachBlocks()
    Component.onCompleted: {
        applyLineWidth()
        attachBlocks()
    }

    // Read once here rather than in every block's view.
    readonly property color selectionColor: palette.highlight
    readonly property color selectedTextColor: palette.highlightedText

    // The drawn blocks, with the spaces of those not drawn above and below them ("markdownAbove",
    // "markdownBelow"); a block's view is "markdownBlock" and its row. Views are pooled by kind
    // and take the fields of the block they draw.
    MarkdownBlockColumn {
        id: column
        objectName: "markdownColumn"
        width: root.width

        // Paragraphs, headings, list items and quotes: one item each.
        inlineDelegate: Component {
            MarkdownInlineBlock {
                family: root.family
                bodySize: root.bodySize
                textColor: root.textColor
                dark: root.dark
                selectionColor: root.selectionColor
                selectedTextColor: root.selectedTextColor
                Accessible.role: Accessible.StaticText
                Accessible.name: plainText
            }
        }
        codeDelegate: Component {
            CodeBlockView {
                family: root.family
                bodySize: root.bodySize
                streaming: root.streaming
                textColor: root.textColor
                dark: root.dark
                backdrop: root.backdrop
            }
        }
        tableDelegate: Component {
            MarkdownTableView {
                family: root.family
                bodySize: root.bodySize
                textColor: root.textColor
                dark: root.dark
            }
        }
        ruleDelegate: Component {
            MarkdownRuleView {
                textColor: root.textColor
            }
        }
    }
}
