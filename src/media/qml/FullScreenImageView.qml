import QtQuick
import Halvern.Ui
import Halvern.Media

// One picture large on black: pinch to zoom (1…6, compounding), drag to pan while zoomed,
// double click to toggle 2.5× and back. `dismissed` asks the presenting screen to close it.
Rectangle {
    id: root

    property string location
    readonly property alias zoom: zoomState
    signal dismissed()

    color: "black"
    implicitWidth: 960
    implicitHeight: 640

    ZoomPanState { id: zoomState }

    // A double click eases; pinches and drags follow the fingers directly.
    property bool easing: false
    property real shownScale: zoomState.scale
    property real shownX: zoomState.offset.x
    property real shownY: zoomState.offset.y
    Behavior on shownScale { enabled: root.easing; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    Behavior on shownX { enabled: root.easing; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    Behavior on shownY { enabled: root.easing; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    Timer { id: easeEnd; interval: 220; onTriggered: root.easing = false }

    LocalOrRemoteImage {
        id: picture
        objectName: "fullScreenPicture"
        anchors.fill: parent
        location: root.location
        maxPixel: 3000
        animatesGIF: true
        fills: false
        alignment: Qt.AlignTop | Qt.AlignRight
        transform: [
            Scale {
                origin.x: picture.pictureRect.x + picture.pictureRect.width / 2
                origin.y: picture.pictureRect.y + picture.pictureRect.height / 2
                xScale: root.shownScale
                yScale: root.shownScale
            },
            Translate { x: root.shownX; y: root.shownY }
        ]
    }

    PinchArea {
        anchors.fill: parent
        onPinchUpdated: pinch => zoomState.pinchChanged(pinch.scale)
        onPinchFinished: zoomState.pinchEnded()

        Item {
            anchors.fill: parent
            DragHandler {
                target: null
                dragThreshold: 10
                onTranslationChanged: if (active) zoomState.dragChanged(Qt.point(translation.x, translation.y))
                onActiveChanged: if (!active) zoomState.dragEnded()
            }
            TapHandler {
                onDoubleTapped: {
                    root.easing = true
                    zoomState.doubleClicked()
                    easeEnd.restart()
                }
            }
        }
    }

    ViewerCloseButton {
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        onClicked: root.dismissed()
    }
}
