import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Media

// The still of one stored video, fitted inside the tile over a faint fill; the no-frame look
// when none could be taken, the loading look until then.
Item {
    id: root

    property string location
    property real radius: 14
    readonly property string look: loader.look

    VideoFrameLoader {
        id: loader
        location: root.location
    }

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
    }

    PictureItem {
        objectName: "videoFrame"
        anchors.fill: parent
        radius: root.radius
        fills: false
        visible: loader.look === "frame"
        image: loader.frame
    }

    // The looks are made only while shown: grids reuse these items for many tiles, nearly all of
    // them showing a still, and a busy indicator is costly to build.
    Loader {
        anchors.fill: parent
        active: loader.look === "failed"
        sourceComponent: Rectangle {
            objectName: "noFrameLook"
            radius: root.radius
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0.29, 0.0, 0.51, 0.28) }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.18) }
            }
            Icon {
                anchors.centerIn: parent
                width: 28
                height: 28
                symbol: "video"
                color: Qt.rgba(1, 1, 1, 0.9)
            }
        }
    }

    Loader {
        anchors.centerIn: parent
        active: loader.look === "loading"
        sourceComponent: Column {
            objectName: "frameLoadingLook"
            spacing: 8
            Spinner {
                anchors.horizontalCenter: parent.horizontalCenter
                color: Theme.secondaryText
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Tr.t("media.thumbnail.loading", Tr.revision)
                font.pixelSize: 11
                color: Theme.secondaryText
            }
        }
    }
}
