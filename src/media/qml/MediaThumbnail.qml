import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Media

// The tile of one generated-media record at a fixed aspect ratio with rounded corners: the job's
// progress, its failure, or the result (a video's still or the picture), with a badge for
// videos and GIFs. It has no actions; callers wrap it in their buttons.
Item {
    id: root

    // A GeneratedMediaRecord.
    property QtObject item
    property real aspectRatio: 1
    readonly property string content: tileModel.content
    readonly property string badge: tileModel.badge

    implicitWidth: 160
    implicitHeight: 160 / Math.max(0.01, aspectRatio)

    MediaThumbnailModel {
        id: tileModel
        record: root.item
    }

    Item {
        id: tile
        objectName: "tile"
        readonly property real ratio: Math.max(0.01, root.aspectRatio)
        anchors.centerIn: parent
        width: Math.min(root.width, root.height * ratio)
        height: width / ratio

        // The progress and failure looks are built only for the tiles that show them: a grid
        // scrolls past many tiles, most of them finished.
        Loader {
            anchors.fill: parent
            active: tileModel.content === "progress"
            sourceComponent: Rectangle {
                objectName: "progressLook"
                radius: 14
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18) }
                    GradientStop { position: 1; color: Qt.rgba(0.5, 0, 0.5, 0.13) }
                }
                Column {
                    anchors.centerIn: parent
                    width: parent.width - 24
                    spacing: 10
                    Spinner {
                        anchors.horizontalCenter: parent.horizontalCenter
                        color: Theme.secondaryText
                        running: parent.visible
                    }
                    Label {
                        objectName: "progressText"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        text: tileModel.progressText
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Theme.secondaryText
                    }
                }
            }
        }

        Loader {
            anchors.fill: parent
            active: tileModel.content === "failure"
            sourceComponent: Rectangle {
                objectName: "failureLook"
                radius: 14
                color: Qt.rgba(1, 0, 0, 0.08)
                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    Icon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 24
                        height: 24
                        symbol: "exclamationmark.triangle.fill"
                        color: "red"
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Tr.t("media.status.failed", Tr.revision)
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                }
            }
        }

        Loader {
            anchors.fill: parent
            active: tileModel.content === "video"
            sourceComponent: VideoPreviewImage {
                objectName: "videoPreview"
                location: tileModel.location
            }
        }

        Loader {
            anchors.fill: parent
            active: tileModel.content === "image"
            sourceComponent: LocalOrRemoteImage {
                objectName: "tilePicture"
                location: tileModel.location
                maxPixel: 600
                animatesGIF: false
                radius: 14
            }
        }

        // The badges, too, are made only for the tiles that show them.
        Loader {
            anchors.centerIn: parent
            active: tileModel.badge === "video"
            sourceComponent: Rectangle {
                objectName: "videoBadge"
                width: 46
                height: 46
                radius: 23
                color: Qt.rgba(0, 0, 0, 0.52)
                PlayGlyph {
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: 2
                    width: 17
                    height: 19
                }
            }
        }

        Loader {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 8
            active: tileModel.badge === "gif"
            sourceComponent: Rectangle {
                objectName: "gifBadge"
                width: gifText.implicitWidth + 12
                height: gifText.implicitHeight + 6
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.55)
                Accessible.ignored: true
                Text {
                    id: gifText
                    anchors.centerIn: parent
                    text: "GIF"
                    font.pixelSize: 10
                    font.bold: true
                    color: "white"
                }
            }
        }
    }
}
