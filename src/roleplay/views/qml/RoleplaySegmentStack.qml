import QtQuick
import Halvern.Ui

// A line's segments stacked one per line: dialogue in the bubble's font and colour, actions
// smaller and dimmer, already between full-width parentheses. Always literal text. Each segment
// comes as its paragraphs, in chunks of a few: a growing line lays out only its last paragraph
// again, and chunks far from the visible part of the window are not drawn.
Item {
    id: root

    // The bubble model's chunks: rows of {chunk}, each a model of {paragraph, isAction, gapAbove}.
    property var chunks: null
    property color textColor: Theme.text
    property real bodySize: 14
    property real maxWidth: 534
    // A fixed line height for prose; 0 keeps the font's own.
    property real lineHeight: 0
    // The widest piece unwrapped, up to maxWidth: the bubble hugs its text.
    readonly property real contentWidth: Math.min(column.implicitWidth, maxWidth)

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    VisibleSpan {
        id: span
        width: root.width
        height: root.height
        // Only the chunks near the new span and those holding their texts can change: a long
        // reply has hundreds of chunks, and the span moves on every scroll.
        onSpanChanged: root.reviewNearSpan()
    }

    // How far from the visible part a chunk still counts as near.
    readonly property real nearReach: 600
    // The chunks whose texts are made.
    property var loadedChunks: []

    function isNear(chunk) {
        return chunk.y + chunk.height >= span.visibleTop - nearReach && chunk.y <= span.visibleBottom + nearReach
    }
    function noteLoaded(chunk, loaded) {
        const at = loadedChunks.indexOf(chunk)
        if (loaded && at < 0)
            loadedChunks.push(chunk)
        else if (!loaded && at >= 0)
            loadedChunks.splice(at, 1)
    }
    function reviewNearSpan() {
        const top = span.visibleTop - nearReach
        const bottom = span.visibleBottom + nearReach
        // The chunks are stacked in order: the first that reaches the near range, by bisection.
        let low = 0
        let high = chunkRepeater.count
        while (low < high) {
            const middle = (low + high) >> 1
            const item = chunkRepeater.itemAt(middle)
            if (item && item.y + item.height < top)
                low = middle + 1
            else
                high = middle
        }
        const loaded = loadedChunks.slice()
        for (let index = low; index < chunkRepeater.count; ++index) {
            const item = chunkRepeater.itemAt(index)
            if (!item || item.y > bottom)
                break
            item.review()
        }
        for (const item of loaded)
            item.review()
    }

    Column {
        id: column
        width: root.width

        Repeater {
            id: chunkRepeater
            model: root.chunks
            // A chunk well away from the visible part of the window gives up its texts and keeps
            // their place; it makes them again when it comes near. Every chunk is made once
            // first, so the places it keeps are measured, not guessed.
            delegate: Item {
                id: chunkItem
                required property QtObject chunk
                property real measuredWidth: 0
                property real measuredHeight: 0
                property bool measured: false

                width: loader.item ? loader.item.implicitWidth : measuredWidth
                height: loader.item ? loader.item.implicitHeight : measuredHeight

                // Set from handlers, not bound: loading changes the heights the test reads.
                function review() {
                    const near = root.isNear(chunkItem)
                    if (near !== loader.active && (near || measured))
                        loader.active = near
                }
                onYChanged: review()
                onMeasuredChanged: review()
                Component.onCompleted: root.noteLoaded(chunkItem, loader.active)
                Component.onDestruction: root.noteLoaded(chunkItem, false)

                Loader {
                    id: loader
                    active: true
                    onActiveChanged: root.noteLoaded(chunkItem, active)
                    sourceComponent: Column {
                        onImplicitWidthChanged: chunkItem.measuredWidth = implicitWidth
                        onImplicitHeightChanged: {
                            chunkItem.measuredHeight = implicitHeight
                            chunkItem.measured = true
                        }
                        Component.onCompleted: {
                            chunkItem.measuredWidth = implicitWidth
                            chunkItem.measuredHeight = implicitHeight
                            chunkItem.measured = implicitHeight > 0
                        }

                        Repeater {
                            model: chunkItem.chunk
                            delegate: Text {
                                required property string paragraph
                                required property bool isAction
                                required property bool gapAbove
                                objectName: isAction ? "actionSegment" : "dialogueSegment"
                                text: paragraph
                                width: Math.min(implicitWidth, root.maxWidth)
                                // The segments' gap; a segment's own paragraphs follow each other as lines do.
                                topPadding: gapAbove ? 4 : 0
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                lineHeightMode: root.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
                                lineHeight: root.lineHeight > 0 ? root.lineHeight : 1.0
                                font.pixelSize: isAction ? root.bodySize - 1 : root.bodySize
                                color: isAction ? Theme.secondaryText : root.textColor
                            }
                        }
                    }
                }
            }
        }
    }
}
