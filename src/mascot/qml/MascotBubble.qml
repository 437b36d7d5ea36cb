import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Mascot

// The talking mascot's speech bubble: one line at its natural width in a capsule, with empty
// space above it; a new text fades (and with motion allowed scales) in from its anchored edge.
Item {
    id: root

    property string text
    property real mascotSize: 40
    property bool outward: false
    readonly property real topGap: Math.max(mascotSize * 0.125, 4)

    implicitWidth: capsule.width
    implicitHeight: topGap + capsule.height
    Accessible.ignored: true

    Rectangle {
        id: capsule
        y: root.topGap
        width: label.implicitWidth + 16
        height: label.implicitHeight + 8
        radius: height / 2
        color: Theme.surface
        border.width: 1
        border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
        transformOrigin: root.outward ? Item.Left : Item.Right

        Label {
            id: label
            objectName: "mascotBubbleText"
            x: 8
            y: 4
            text: root.text
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.text
            wrapMode: Text.NoWrap
            maximumLineCount: 1
        }

        ParallelAnimation {
            id: entrance
            NumberAnimation { target: capsule; property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.InOutQuad }
            NumberAnimation {
                target: capsule; property: "scale"; from: MascotMotion.reducedMotion ? 1 : 0.85; to: 1
                duration: MascotMotion.reducedMotion ? 0 : 350; easing.type: Easing.OutBack; easing.overshoot: 0.6
            }
        }
    }

    onTextChanged: if (text.length > 0) entrance.restart()
    Component.onCompleted: entrance.restart()
}
