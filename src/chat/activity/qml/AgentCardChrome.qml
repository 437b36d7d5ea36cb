import QtQuick

// The card look of the agent views: a faint fill and hairline border around padded content.
// Put the content in `data`; the chrome sizes itself to it.
Rectangle {
    id: chrome

    default property alias content: holder.data
    readonly property color primary: palette.windowText

    implicitWidth: holder.childrenRect.width + 24
    implicitHeight: holder.childrenRect.height + 18
    radius: 10
    color: Qt.rgba(primary.r, primary.g, primary.b, 0.04)
    border.width: 0.5
    border.color: Qt.rgba(primary.r, primary.g, primary.b, 0.08)

    Item {
        id: holder
        x: 12
        y: 9
        width: chrome.width - 24
        height: childrenRect.height
    }
}
