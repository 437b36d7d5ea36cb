import QtQuick
import Halvern.Chat

// A horizontal rule: a divider line.
Item {
    id: root

    property color textColor: palette.windowText

    implicitHeight: 1

    Rectangle {
        width: root.width
        height: 1
        color: Markdown.withAlpha(root.textColor, 0.12)
    }
}
