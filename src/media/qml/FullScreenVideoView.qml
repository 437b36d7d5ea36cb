import QtQuick
import QtMultimedia
import Halvern.Ui
import Halvern.Media

// One video large on black with our own transport controls. Playback starts each time the view
// is shown and pauses when it goes away; it stops at the end without looping.
Rectangle {
    id: root

    property url url
    readonly property alias player: mediaPlayer
    signal dismissed()

    color: "black"
    implicitWidth: 960
    implicitHeight: 640

    MediaPlayer {
        id: mediaPlayer
        source: root.url
        audioOutput: AudioOutput { id: audioOutput }
        videoOutput: output
    }

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }

    VideoControls {
        objectName: "videoControls"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        player: mediaPlayer
        audio: audioOutput
    }

    ViewerCloseButton {
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        onClicked: {
            mediaPlayer.pause()
            root.dismissed()
        }
    }

    Component.onCompleted: if (visible) mediaPlayer.play()
    onVisibleChanged: visible ? mediaPlayer.play() : mediaPlayer.pause()
    Component.onDestruction: mediaPlayer.pause()
}
