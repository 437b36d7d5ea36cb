import QtQuick
import Halvern.Chat

// A pipe table as a bordered grid: a shaded header, striped body rows, thin separators. A
// column is at most 360 points wide (longer text wraps); a wider table scrolls sideways.
Item {
    id: root

    // The block's table as the document model gives it.
    property var table
    property string family
    property real bodySize: 14
    property color textColor: palette.windowText
    property bool dark: Markdown.isDark(palette.window)

    implicitWidth: frame.width
    implicitHeight: frame.height

    Flickable {
        width: root.width
        height: frame.height
        contentWidth: frame.width
        contentHeight: frame.height
        clip: true
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width + 0.5

        Item {
            id: frame
            width: grid.implicitWidth + 2
            height: grid.implicitHeight + 2

            MarkdownTableGrid {
                id: grid
                x: 1
                y: 1
                width: implicitWidth
                height: implicitHeight
                table: root.table
                cellDelegate: Component {
                    MarkdownTableCellText {
                        family: root.family
                        bodySize: root.bodySize
                        textColor: root.textColor
                        dark: root.dark
                        selectionColor: palette.highlight
                        selectedTextColor: palette.highlightedText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: plainText
                    }
                }
            }

            Rectangle {
                anchors.fill: parent
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: Markdown.withAlpha(root.textColor, 0.12)
            }
        }
    }
}
