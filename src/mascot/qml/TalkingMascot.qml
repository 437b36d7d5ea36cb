import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Mascot

// A pixel mascot that speaks: a button the size of its box (a click taps it; a long press of
// 0.5 s moving at most 10 points pets it), and its speech bubble beside it, hanging outside the
// box. Everything it decides lives in TalkingMascotModel.
Item {
    id: root

    property real size: 40
    property string baseMood: "idle"
    property var status: undefined
    property var statusID: 0
    property var cue: undefined
    property var tips: []
    property var busyLines: []
    property bool canDoze: true
    property bool bubbleOutward: false
    property bool held: false
    readonly property alias model: talking

    implicitWidth: size
    implicitHeight: size

    TalkingMascotModel {
        id: talking
        baseMood: root.baseMood
        status: root.status
        statusID: root.statusID
        cue: root.cue
        tips: root.tips
        busyLines: root.busyLines
        canDoze: root.canDoze
        held: root.held
    }

    PixelMascot {
        id: picture
        anchors.fill: parent
        size: root.size
        mood: talking.face
        mirrored: root.bubbleOutward
    }

    MouseArea {
        id: button
        objectName: "mascotButton"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        pressAndHoldInterval: 500

        property point pressedAt
        property bool longPressed: false
        property bool movedAway: false

        onPressed: mouse => {
            pressedAt = Qt.point(mouse.x, mouse.y)
            longPressed = false
            movedAway = false
        }
        onPositionChanged: mouse => {
            if (pressed && Math.hypot(mouse.x - pressedAt.x, mouse.y - pressedAt.y) > 10)
                movedAway = true
        }
        onPressAndHold: if (!movedAway) longPressed = true
        onReleased: if (longPressed && !movedAway) talking.pet()
        onClicked: if (!longPressed) talking.tap()

        ToolTip.visible: containsMouse && !pressed
        ToolTip.delay: 800
        ToolTip.text: Tr.t("mascot.tapHint", Tr.revision)

        Accessible.role: Accessible.Button
        Accessible.name: Tr.t("mascot.name", Tr.revision)
        Accessible.description: talking.accessibleValue.length > 0
                                ? talking.accessibleValue + "\n" + Tr.t("mascot.tapHint", Tr.revision)
                                : Tr.t("mascot.tapHint", Tr.revision)
        Accessible.onPressAction: talking.tap()
        // The pet action for assistive technologies ("mascot.petAction").
        Accessible.onToggleAction: talking.pet()
    }

    MascotBubble {
        id: bubble
        objectName: "mascotBubble"
        visible: talking.bubble.length > 0 && !MascotMotion.accessibilityTextSize
        text: talking.bubble
        mascotSize: root.size
        outward: root.bubbleOutward
        x: root.bubbleOutward ? root.size + 4 : root.width - root.size - 4 - width
        y: 0
    }
}
