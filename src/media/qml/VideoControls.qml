import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Halvern.Ui

// Transport controls for a MediaPlayer: play and pause, a seek bar, the time, and the volume.
Rectangle {
    id: controls

    required property MediaPlayer player
    required property AudioOutput audio
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState

    // "m:ss", or "h:mm:ss" from an hour on.
    function timeText(ms) {
        const total = Math.max(0, Math.floor(ms / 1000))
        const h = Math.floor(total / 3600), m = Math.floor(total / 60) % 60, s = total % 60
        const pad = n => (n < 10 ? "0" : "") + n
        return h > 0 ? h + ":" + pad(m) + ":" + pad(s) : m + ":" + pad(s)
    }

    implicitHeight: 48
    radius: 12
    color: Qt.rgba(0, 0, 0, 0.6)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12

        AbstractButton {
            objectName: "playPauseButton"
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            Accessible.name: Tr.t(controls.playing ? "media.video.pause" : "media.video.play", Tr.revision)
            contentItem: Item {
                PlayGlyph {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    paused: !controls.playing
                }
            }
            onClicked: controls.playing ? controls.player.pause() : controls.player.play()
        }

        Label {
            objectName: "timeLabel"
            color: "white"
            font.pixelSize: 12
            text: controls.timeText(controls.player.position) + " / " + controls.timeText(controls.player.duration)
        }

        Slider {
            objectName: "seekSlider"
            Layout.fillWidth: true
            from: 0
            to: Math.max(1, controls.player.duration)
            value: controls.player.position
            enabled: controls.player.seekable
            Accessible.name: Tr.t("media.video.seek", Tr.revision)
            onMoved: controls.player.position = value
        }

        Slider {
            objectName: "volumeSlider"
            Layout.preferredWidth: 90
            from: 0
            to: 1
            value: controls.audio.volume
            Accessible.name: Tr.t("media.video.volume", Tr.revision)
            onMoved: controls.audio.volume = value
        }
    }
}
