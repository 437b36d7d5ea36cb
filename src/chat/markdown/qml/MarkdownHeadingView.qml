import QtQuick
import Halvern.Chat

// A heading: larger and semibold by level; strong text inside it is drawn bold.
Item {
    id: root

    property string text
    property int level: 1
    property string family
    property real bodySize: 14
    property color textColor: palette.windowText
    property bool dark: Markdown.isDark(palette.window)

    implicitHeight: rich.visibleHeight

    MarkdownBlockText {
        id: rich
        width: root.width
        font: Markdown.font(root.family, Markdown.headingSize(root.level, root.bodySize), Font.DemiBold)
        color: root.textColor
        lineSpacing: Markdown.lineSpacing(root.bodySize)
        html: Markdown.inlineHtml(root.text, root.family, root.bodySize, true, root.textColor, Markdown.linkColor(root.dark))
    }
}
