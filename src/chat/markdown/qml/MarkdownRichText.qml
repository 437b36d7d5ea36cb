import QtQuick
import Halvern.Chat

// Read-only, selectable rich text. The text is built by Markdown.inlineHtml or a code block's
// CodeTextFeed, which escape everything they are given; links go through the link filter.
TextEdit {
    id: edit

    property string html
    // The line spacing the html asks for. Qt's layout also adds it below the last line; the
    // views leave that part out of their height.
    property real lineSpacing: 0
    readonly property real visibleHeight: Math.max(0, implicitHeight - lineSpacing)
    // The text arrives once the edit is complete and knows its width: given before, it would be
    // laid out unwrapped first and then again at the width.
    property bool complete: false
    Component.onCompleted: complete = true

    text: complete ? html : ""
    textFormat: TextEdit.RichText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    color: palette.windowText
    selectionColor: palette.highlight
    selectedTextColor: palette.highlightedText

    onLinkActivated: link => Markdown.openLink(link)

    HoverHandler {
        cursorShape: edit.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
