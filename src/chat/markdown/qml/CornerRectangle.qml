import QtQuick
import Halvern.Chat

// A filled rectangle with only the chosen corners rounded, for backgrounds that meet a rounded
// outline (the software renderer cannot clip to rounded shapes). Built from pieces that do not
// overlap, so a translucent colour stays even.
Item {
    id: root

    property color color: "transparent"
    property real radius: 0
    property bool topLeft: false
    property bool topRight: false
    property bool bottomLeft: false
    property bool bottomRight: false

    readonly property bool anyRounded: radius > 0 && (topLeft || topRight || bottomLeft || bottomRight)
    readonly property real r: anyRounded ? Math.min(radius, width / 2, height / 2) : 0

    // Without rounded corners: one rectangle.
    Rectangle {
        visible: !root.anyRounded
        anchors.fill: parent
        color: root.color
    }

    // Otherwise: a middle band, a top and a bottom band between the corners, and four corners;
    // made only then, as most uses (a table's inner cells) round no corner.
    Loader {
        anchors.fill: parent
        active: root.anyRounded
        sourceComponent: Item {
            Rectangle {
                y: root.r
                width: root.width
                height: root.height - 2 * root.r
                color: root.color
            }
            Rectangle {
                x: root.r
                width: root.width - 2 * root.r
                height: root.r
                color: root.color
            }
            Rectangle {
                x: root.r
                y: root.height - root.r
                width: root.width - 2 * root.r
                height: root.r
                color: root.color
            }
            Repeater {
                model: 4

                delegate: Item {
                    required property int index
                    readonly property bool atRight: index === 1 || index === 3
                    readonly property bool atBottom: index >= 2
                    readonly property bool rounded: [root.topLeft, root.topRight, root.bottomLeft, root.bottomRight][index]

                    x: atRight ? root.width - root.r : 0
                    y: atBottom ? root.height - root.r : 0
                    width: root.r
                    height: root.r
                    clip: true

                    Rectangle {
                        x: parent.atRight && parent.rounded ? -root.r : 0
                        y: parent.atBottom && parent.rounded ? -root.r : 0
                        width: parent.rounded ? 2 * root.r : root.r
                        height: parent.rounded ? 2 * root.r : root.r
                        radius: parent.rounded ? root.r : 0
                        color: root.color
                    }
                }
            }
        }
    }
}
