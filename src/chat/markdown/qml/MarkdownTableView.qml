import QtQuick
import Halvern.Chat
import Halvern.Ui
import QtQuick.Layouts

// A pipe table as a bordered grid: a shaded header, striped body rows, thin separators. A
// column is at most 360 points wide (longer text wraps); a wider table scrolls sideways.
Item {
    id: root

    // As built by the document model: {columns, cells: [{text, header, alignment, …}]}.
    property var table: ({ columns: 1, cells: [] })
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

            GridLayout {
                id: grid
                x: 1
                y: 1
                width: implicitWidth
                height: implicitHeight
                columns: Math.max(1, root.table.columns || 1)
                rowSpacing: 0
                columnSpacing: 0

                Repeater {
                    // Cells keep their items while a streamed table grows: only changed cells
                    // are laid out again.
                    model: ValueListModel {
                        values: root.table.cells || []
                    }

                    delegate: Item {
                        id: cell

                        required property var modelData
                        readonly property int alignment: modelData.alignment === "center" ? Text.AlignHCenter
                                                       : modelData.alignment === "trailing" ? Text.AlignRight : Text.AlignLeft

                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        // A wrapping text's implicit width is its natural, unwrapped width.
                        implicitWidth: Math.min(cellText.implicitWidth, 360) + 20
                        implicitHeight: cellText.visibleHeight + 12

                        CornerRectangle {
                            anchors.fill: parent
                            radius: 7
                            topLeft: cell.modelData.topLeft
                            topRight: cell.modelData.topRight
                            bottomLeft: cell.modelData.bottomLeft
                            bottomRight: cell.modelData.bottomRight
                            color: cell.modelData.background === "header" ? Markdown.withAlpha(root.textColor, 0.07)
                                 : cell.modelData.background === "stripe" ? Markdown.withAlpha(root.textColor, 0.03)
                                 : "transparent"
                        }

                        MarkdownBlockText {
                            id: cellText
                            x: 10
                            y: (cell.height - visibleHeight) / 2
                            width: Math.max(0, cell.width - 20)
                            horizontalAlignment: cell.alignment
                            measuresNaturalWidth: true
                            font: Markdown.font(root.family, root.bodySize, cell.modelData.header ? Font.DemiBold : Font.Normal)
                            color: root.textColor
                            lineSpacing: Markdown.lineSpacing(root.bodySize)
                            html: Markdown.inlineHtml(cell.modelData.text, root.family, root.bodySize, false, root.textColor,
                                                      Markdown.linkColor(root.dark))
                        }

                        Rectangle {
                            visible: cell.modelData.bottomLine
                            y: cell.height - 1
                            width: cell.width
                            height: 1
                            color: Markdown.withAlpha(root.textColor, 0.08)
                        }
                        Rectangle {
                            visible: cell.modelData.trailingLine
                            x: cell.width - 1
                            width: 1
                            height: cell.height
                            color: Markdown.withAlpha(root.textColor, 0.06)
                        }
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
