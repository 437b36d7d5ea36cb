import QtQuick
import Halvern.Chat

// A quoted line: a bar the height of the text, then the text in the secondary style.
Item {
    id: root

    property string text
    property string family
    property real bodySize: 14
    property color textColor: palette.windowText
    property bool dark: Markdown.isDark(palette.window)

    implicitHeight: rich.visibleHeight

    Rectangle {
        width: 3
        height: rich.visibleHeight
        radius: 1.5
        color: Markdown.withAlpha(Markdown.secondaryColor(root.textColor), 0.5)
    }

    MarkdownBlockText {
        id: rich
        x: 3 + 8
        width: Math.max(0, root.width - x)
        font: Markdown.font(root.family, root.bodySize, Font.Normal)
        color: Markdown.secondaryColor(root.textColor)
        lineSpacing: Markdown.lineSpacing(root.bodySize)
        html: Markdown.inlineHtml(root.text, root.family, root.bodySize, false, Markdown.secondaryColor(root.textColor),
                                  Markdown.linkColor(root.dark))
    }
}
