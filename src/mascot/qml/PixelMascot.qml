import QtQuick
import Halvern.Mascot

// The mascot's picture in a `size` x `size` box: the clip of its mood, animating while the app is
// active and motion is allowed, turning when asked to face the other side. Takes no input and is
// skipped by assistive technologies.
Item {
    id: root

    property string mood: "idle"
    property real size: 52
    property bool mirrored: false
    readonly property alias spriteName: facing.spriteName

    implicitWidth: size
    implicitHeight: size
    enabled: false
    Accessible.ignored: true

    MascotFacing {
        id: facing
        mood: root.mood
        mirrored: root.mirrored
        motionAllowed: MascotMotion.motionAllowed
    }

    SpriteMascotView {
        id: sprite
        objectName: "mascotSprite"
        anchors.fill: parent
        size: root.size
        mood: facing.spriteName
        mirrored: facing.shownMirrored
        animating: MascotMotion.motionAllowed
    }
}
