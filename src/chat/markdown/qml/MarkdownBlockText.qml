import QtQuick
import Halvern.Chat

// The selectable rich text of a table cell's inline Markdown, built by Markdown.inlineHtml, which
// escapes everything it is given; links go through the link filter. Drawn as one picture: a reply
// makes hundreds of these while it streams. Code and whole plain messages, which can be far
// longer, use MarkdownRichText.
// The html's line spacing (`lineSpacing`) is also added below the last line by the layout;
// `visibleHeight` leaves that part out.
SelectableRichText {
    color: palette.windowText
    selectionColor: palette.highlight
    selectedTextColor: palette.highlightedText
    Accessible.role: Accessible.StaticText
    Accessible.name: plainText

    onLinkActivated: link => Markdown.openLink(link)
}
