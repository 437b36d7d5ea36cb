import QtQuick
import Halvern.Chat

// A bullet or numbered list item: the marker in the secondary style, on the first line's
// baseline, then the item text. Nesting shows only as leading padding.
Item {
    id: root

    property string text
    property bool ordered: false
    // "•"/"◦" for bullets, the number and its full stop for ordered items.
    property string marker: "•"
    property real leadingPadding: 4
    property string family
    property real bodySize: 14
    property color textColor: palette.windowText
    property bool dark: Markdown.isDark(palette.window)

    implicitHeight: Math.max(rich.visibleHeight, markerText.y + markerText.implicitHeight)

    Text {
        id: markerText
        x: root.leadingPadding
        y: rich.baselineOffset - baselineOffset
        width: root.ordered ? Math.max(18, implicitWidth) : 12
        text: root.marker
        textFormat: Text.PlainText
        horizontalAlignment: root.ordered ? Text.AlignRight : Text.AlignHCenter
        font: Markdown.font(root.family, root.bodySize, Font.Normal)
        color: Markdown.secondaryColor(root.textColor)
    }

    MarkdownBlockText {
        id: rich
        x: markerText.x + markerText.width + (root.ordered ? 6 : 8)
        width: Math.max(0, root.width - x)
        font: Markdown.font(root.family, root.bodySize, Font.Normal)
        color: root.textColor
        lineSpacing: Markdown.lineSpacing(root.bodySize)
        html: Markdown.inlineHtml(root.text, root.family, root.bodySize, false, root.textColor, Markdown.linkColor(root.dark))
    }
}
