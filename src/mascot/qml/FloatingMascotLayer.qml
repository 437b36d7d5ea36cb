import QtQuick
import Halvern.Mascot

// A talking mascot floating over the window, showing the stage's scene; it can be dragged and
// settles within its limits, anchored to the side its centre is on. No screen mounts it.
Item {
    id: root

    property real size: 52

    visible: opacity > 0
    opacity: layout.visible && !MascotLayout.hidden ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200 } }

    FloatingMascotLayerModel {
        id: layout
        containerWidth: root.width
        containerHeight: root.height
        size: root.size
    }

    TalkingMascot {
        id: mascot
        objectName: "floatingMascot"
        size: root.size
        x: layout.position.x
        y: layout.position.y
        baseMood: MascotStage.shownScene.baseMood
        status: MascotStage.shownScene.status
        statusID: MascotStage.shownScene.statusID
        cue: MascotStage.shownScene.cue
        tips: MascotStage.shownScene.tips
        busyLines: MascotStage.shownScene.busyLines
        canDoze: MascotStage.shownScene.canDoze
        bubbleOutward: layout.leading
        held: layout.dragging

        DragHandler {
            property point last
            target: null
            dragThreshold: 8
            onTranslationChanged: if (active) {
                last = Qt.point(translation.x, translation.y)
                layout.dragMoved(last.x, last.y)
            }
            onActiveChanged: if (!active) layout.dragEnded(last.x, last.y)
        }
    }
}
