import QtQuick
import Halvern.Chat

// A paragraph: its inline Markdown in the body font.
Item {
    id: root

    property string text
    property string family
    property real bodySize: 14
    property color textColor: palette.windowText
    property bool dark: Markdown.isDark(palette.window)

    implicitHeight: rich.visibleHeight

    MarkdownBlockText {
        id: rich
        width: root.width
        font: Markdown.font(root.family, root.bodySize, Font.Normal)
        color: root.textColor
        lineSpacing: Markdown.lineSpacing(root.bodySize)
        html: Markdown.inlineHtml(root.text, root.family, root.bodySize, false, root.textColor, Markdown.linkColor(root.dark))
    }
}
