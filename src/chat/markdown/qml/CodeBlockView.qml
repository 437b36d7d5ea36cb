import QtQuick
import Halvern.Chat
import QtQuick.Controls
import Halvern.Ui

// A fenced code block: the language and a copy button over the code. The code is coloured once
// the reply has stopped streaming; long lines scroll sideways and never wrap.
Item {
    id: root

    property string language
    property string code
    property string family
    property real bodySize: 14
    property bool streaming: false
    property color textColor: palette.windowText
    property bool dark: Markdown.isDark(palette.window)
    // The opaque colour the block is drawn over, when it is known. Its tints are then painted as
    // the solid colours they make over it: the same pixels, but a solid fill is a plain copy,
    // while a translucent one is blended line by line and, from about a hundred lines, handed in
    // pieces to Qt's painting threads, at every frame that redraws the block.
    property color backdrop: "transparent"
    readonly property alias copied: copyState.copied

    function over(base, tint) { return base.a >= 1 ? Qt.tint(base, tint) : tint }
    readonly property color bodyFill: over(backdrop, Markdown.withAlpha(textColor, 0.04))
    readonly property color headerFill: over(bodyFill, Markdown.withAlpha(textColor, 0.035))
    readonly property color borderColor: Markdown.withAlpha(textColor, 0.1)

    readonly property font codeFont: Markdown.monospaceFont(Markdown.codeSize(root.bodySize))

    implicitWidth: Math.max(header.implicitWidth, pieceColumn.implicitWidth)
    implicitHeight: header.height + 1 + scroller.height

    CodeBlockState {
        id: copyState
        code: root.code
    }

    // The shown code in pieces of a bounded number of lines, an edit each: while the block
    // streams only the last piece changes, however long the block has grown.
    CodePieces {
        id: pieces
        code: root.code
        language: root.language
        streaming: root.streaming
        dark: root.dark
    }

    // A selection across the pieces, as offsets into the shown code.
    property int selectionStart: 0
    property int selectionEnd: 0
    // Read when it is copied, not at each move of a drag: a selection can hold the whole block.
    function selectedCode() { return pieces.textBetween(selectionStart, selectionEnd) }

    function select(from, to) {
        const oldStart = selectionStart
        const oldEnd = selectionEnd
        selectionStart = Math.max(0, Math.min(from, to))
        selectionEnd = Math.min(pieces.length, Math.max(from, to))
        // Only the pieces the old or the new selection touches can change.
        markPieces(oldStart, oldEnd)
        markPieces(selectionStart, selectionEnd)
    }
    function deselect() { select(0, 0) }
    function selectAll() { select(0, pieces.length) }
    function markPieces(from, to) {
        if (to <= from)
            return
        const last = pieces.pieceAt(to)
        for (let i = pieces.pieceAt(from); i <= last; ++i) {
            const piece = pieceViews.itemAt(i)
            if (!piece)
                continue
            const start = pieces.pieceStart(i)
            const a = Math.max(selectionStart, start) - start
            const b = Math.min(selectionEnd, start + pieces.pieceLength(i)) - start
            if (a < b)
                piece.select(a, b)
            else
                piece.deselect()
        }
    }
    // The piece under `y` of the column, found by halving: pieces stack in order.
    function pieceViewAt(y) {
        let low = 0
        let high = pieceViews.count - 1
        while (low < high) {
            const middle = (low + high + 1) >> 1
            if (pieceViews.itemAt(middle).y <= y)
                low = middle
            else
                high = middle - 1
        }
        return pieceViews.itemAt(low)
    }
    // The offset into the shown code at a point of the column.
    function offsetAt(x, y) {
        const piece = pieceViewAt(y)
        if (!piece)
            return 0
        return piece.pieceStart + piece.positionAt(x - piece.x, Math.max(0, y - piece.y))
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: root.bodyFill
    }

    Item {
        id: header
        implicitWidth: label.implicitWidth + copyButton.width + 32
        width: root.width
        height: Math.max(copyButton.height, label.implicitHeight) + 4
        // Rounded at the top only: a rounded band whose lower corners fall outside the clip.
        // One shape, so a translucent colour stays even.
        clip: true

        Rectangle {
            width: parent.width
            height: parent.height + radius
            radius: 10
            color: root.headerFill
        }
        // The outline where it passes the header: a few lines, over two tints.
        Outline {
            border.color: root.borderColor
        }

        Text {
            id: label
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, copyButton.x - x - 8)
            text: Markdown.codeLabel(root.language)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Markdown.font("", 11, Font.DemiBold)
            color: Markdown.secondaryColor(root.textColor)
        }

        AbstractButton {
            id: copyButton
            objectName: "copyButton"
            x: parent.width - 12 - width
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 32
            implicitHeight: 28
            hoverEnabled: true
            focusPolicy: Qt.TabFocus
            Accessible.name: Markdown.copyLabel
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: Markdown.copyLabel
            background: Item {}
            contentItem: Item {
                CopyGlyph {
                    anchors.centerIn: parent
                    checked: copyState.copied
                    color: copyState.copied ? (root.dark ? "#30D158" : "#28A745") : Markdown.secondaryColor(root.textColor)
                }
            }
            onClicked: copyState.copyCode()
        }
    }

    Rectangle {
        y: header.height
        width: root.width
        height: 1
        color: Markdown.withAlpha(root.textColor, 0.1)
        opacity: 0.5
    }

    Flickable {
        id: scroller
        y: header.height + 1
        width: root.width
        height: pieceColumn.height
        contentWidth: pieceColumn.width
        contentHeight: pieceColumn.height
        clip: true
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width + 0.5

        // Laid out in the change that made or grew a piece, as one edit's height follows its
        // text (a Column would place them at the next polish, after the frame began).
        StackColumn {
            id: pieceColumn
            objectName: "codePieces"

            Repeater {
                id: pieceViews
                model: pieces

                MarkdownRichText {
                    id: piece
                    required property int index
                    required property string pieceCode
                    required property string pieceHtml
                    required property int pieceStart
                    required property bool lastPiece
                    objectName: "codePiece"
                    wrapMode: TextEdit.NoWrap
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: index === 0 ? 12 : 0
                    // 12 points below the last line; the layout already adds the line spacing
                    // there, which between pieces is the spacing of the lines they meet at.
                    bottomPadding: lastPiece ? 12 - lineSpacing : 0
                    lineSpacing: 4
                    font: root.codeFont
                    color: root.textColor
                    // Selected across pieces, by the area over them.
                    selectByMouse: false
                    activeFocusOnPress: false
                    html: pieceFeed.html

                    // A streaming piece grows by appending to the edit's text, and keeps that
                    // plain text until its colours come; then it is given whole, coloured as
                    // part of the whole block.
                    CodeTextFeed {
                        id: pieceFeed
                        target: piece
                        code: piece.pieceCode
                        coloured: piece.pieceHtml
                        streaming: pieces.plain
                        dark: root.dark
                    }
                }
            }
        }

        MouseArea {
            id: selector
            objectName: "codeSelection"
            anchors.fill: pieceColumn
            cursorShape: Qt.IBeamCursor
            preventStealing: true
            property int anchorAt: 0

            onPressed: mouse => {
                forceActiveFocus(Qt.MouseFocusReason)
                const at = root.offsetAt(mouse.x, mouse.y)
                if (!(mouse.modifiers & Qt.ShiftModifier) || root.selectionEnd <= root.selectionStart)
                    anchorAt = at
                root.select(anchorAt, at)
            }
            onPositionChanged: mouse => {
                if (pressed)
                    root.select(anchorAt, root.offsetAt(mouse.x, mouse.y))
            }
            onDoubleClicked: mouse => {
                const piece = root.pieceViewAt(mouse.y)
                if (!piece)
                    return
                piece.cursorPosition = piece.positionAt(mouse.x - piece.x, mouse.y - piece.y)
                piece.selectWord()
                const from = piece.pieceStart + piece.selectionStart
                const to = piece.pieceStart + piece.selectionEnd
                anchorAt = from
                root.select(from, to)
            }
            onActiveFocusChanged: {
                if (!activeFocus)
                    root.deselect()
            }
            Keys.onPressed: event => {
                if (event.matches(StandardKey.Copy) && root.selectionEnd > root.selectionStart) {
                    copyState.copyText(root.selectedCode())
                    event.accepted = true
                } else if (event.matches(StandardKey.SelectAll)) {
                    root.selectAll()
                    event.accepted = true
                }
            }
        }
    }

    // The outline below the header, over the body's one colour.
    Item {
        y: header.height
        width: root.width
        height: root.height - header.height
        clip: true
        Outline {
            y: -header.height
            border.color: root.over(root.bodyFill, root.borderColor)
        }
    }

    // The block's rounded outline, drawn in two clipped parts.
    component Outline: Rectangle {
        width: root.width
        height: root.height
        radius: 10
        color: "transparent"
        border.width: 1
    }
}
