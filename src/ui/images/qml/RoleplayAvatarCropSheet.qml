import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The square avatar cropper a character editor opens for a picked picture: the picture in a
// square canvas with a round guide, zoomed with the slider or a pinch and moved by dragging.
// Done hands the 256 × 256 JPEG to `cropped` once and closes; cancel closes without a call.
ThemedDialog {
    id: sheet

    property alias imageData: crop.imageData
    readonly property alias cropModel: crop
    signal cropped(var jpeg)

    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.max(420, implicitWidth)
    height: Math.max(500, implicitHeight)
    padding: 24
    title: Tr.t("roleplay.crop.title", Tr.revision)

    AvatarCropModel {
        id: crop
        onCropped: jpeg => {
            sheet.cropped(jpeg)
            sheet.close()
        }
    }

    header: RowLayout {
        spacing: 8
        ThemedButton {
            objectName: "cropCancel"
            Layout.leftMargin: 16
            Layout.topMargin: 14
            text: Tr.t("common.cancel", Tr.revision)
            onClicked: sheet.close()
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 14
            horizontalAlignment: Text.AlignHCenter
            text: sheet.title
            color: Theme.text
            font.weight: Font.DemiBold
            font.pixelSize: 15
            elide: Text.ElideRight
        }
        ThemedButton {
            objectName: "cropDone"
            Layout.rightMargin: 16
            Layout.topMargin: 14
            text: Tr.t("roleplay.crop.done", Tr.revision)
            font.weight: Font.DemiBold
            highlighted: true
            enabled: crop.hasImage
            onClicked: crop.crop()
        }
    }

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight

        ColumnLayout {
            id: content
            anchors.centerIn: parent
            width: parent.width
            spacing: 20

            Spinner {
                objectName: "cropLoading"
                Layout.alignment: Qt.AlignHCenter
                visible: !crop.hasImage && !crop.failed
                running: visible
                color: Theme.secondaryText
            }

            ColumnLayout {
                objectName: "cropFailure"
                Layout.alignment: Qt.AlignHCenter
                visible: !crop.hasImage && crop.failed
                spacing: 8
                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    symbol: "photo"
                    color: Theme.secondaryText
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: Tr.t("roleplay.editor.avatarFailed", Tr.revision)
                    color: Theme.text
                    font.weight: Font.DemiBold
                    font.pixelSize: 15
                }
            }

            Item {
                id: canvas
                objectName: "cropCanvas"
                visible: crop.hasImage
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: crop.canvas
                Layout.preferredHeight: crop.canvas
                clip: true
                Accessible.role: Accessible.Graphic
                Accessible.name: sheet.title

                PictureItem {
                    image: crop.image
                    fills: true
                    width: crop.displaySize.width
                    height: crop.displaySize.height
                    x: (canvas.width - width) / 2 + crop.offset.x
                    y: (canvas.height - height) / 2 + crop.offset.y
                }

                // Dims what falls outside the round avatar.
                Canvas {
                    anchors.fill: parent
                    onPaint: {
                        const context = getContext("2d")
                        context.reset()
                        context.fillStyle = Qt.rgba(0, 0, 0, 0.35)
                        context.fillRule = Qt.OddEvenFill
                        context.beginPath()
                        context.rect(0, 0, width, height)
                        context.ellipse(0, 0, width, height)
                        context.fill()
                    }
                }

                Rectangle {
                    anchors.fill: parent
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.15)
                }

                DragHandler {
                    target: null
                    dragThreshold: 10
                    onTranslationChanged: if (active) crop.dragChanged(translation)
                    onActiveChanged: if (!active) crop.dragEnded()
                }

                PinchHandler {
                    property real startScale: 1
                    target: null
                    onActiveChanged: {
                        if (active)
                            startScale = scale
                        else
                            crop.pinchEnded()
                    }
                    onScaleChanged: if (active && startScale > 0) crop.pinchChanged(scale / startScale)
                }
            }

            RowLayout {
                visible: crop.hasImage
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: crop.canvas
                spacing: 10

                Icon {
                    symbol: "minus.magnifyingglass"
                    color: Theme.secondaryText
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
                Slider {
                    objectName: "cropZoom"
                    Layout.fillWidth: true
                    from: 1
                    to: 4
                    value: crop.zoom
                    onMoved: crop.setZoom(value, true)
                    Accessible.name: Tr.t("roleplay.crop.zoom", Tr.revision)
                }
                Icon {
                    symbol: "plus.magnifyingglass"
                    color: Theme.secondaryText
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
            }

            Label {
                visible: crop.hasImage
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.t("roleplay.crop.hint", Tr.revision)
                font.pixelSize: 11
                color: Theme.secondaryText
            }
        }
    }
}
