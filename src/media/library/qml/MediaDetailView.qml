import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Halvern.Ui
import Halvern.Media

// The screen of one generated image or video: the preview (or the job's status box), the
// prompt with copy and reuse, four facts; Close, and once the result exists Save and Share.
Rectangle {
    id: root

    // A GeneratedMediaRecord.
    property QtObject item
    readonly property alias detail: detailModel
    signal dismissed()

    implicitWidth: 640
    implicitHeight: 720
    color: Theme.background

    MediaDetailModel {
        id: detailModel
        item: root.item
        onDismissRequested: root.dismissed()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: root.dismissed()
    }

    // Toolbar: Close; Save and Share while the result resolves.
    Item {
        id: toolbar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 48
        ThemedButton {
            objectName: "closeButton"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: Tr.t("common.close", Tr.revision)
            onClicked: root.dismissed()
        }
        Label {
            objectName: "detailTitle"
            anchors.centerIn: parent
            text: Tr.revision >= 0 ? detailModel.title : ""
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Row {
            objectName: "primaryActions"
            visible: detailModel.hasMediaURL
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Item {
                width: 32
                height: 32
                Spinner {
                    objectName: "saveProgress"
                    anchors.fill: parent
                    visible: detailModel.isSavingToPhotos
                    running: visible
                    color: Theme.secondaryText
                }
                ToolButton {
                    objectName: "saveButton"
                    anchors.fill: parent
                    visible: !detailModel.isSavingToPhotos
                    enabled: !detailModel.isSavingToPhotos
                    Accessible.name: Tr.t("library.saveToPhotos", Tr.revision)
                    ToolTip.text: Accessible.name
                    ToolTip.visible: hovered
                    contentItem: Icon { symbol: "square.and.arrow.down"; color: Theme.accent }
                    onClicked: detailModel.saveToPhotos()
                }
            }
            ToolButton {
                id: shareButton
                objectName: "shareButton"
                width: 32
                height: 32
                Accessible.name: Tr.t("media.share", Tr.revision)
                ToolTip.text: Accessible.name
                ToolTip.visible: hovered
                contentItem: Icon { symbol: "square.and.arrow.up"; color: Theme.accent }
                onClicked: shareMenu.popup(shareButton, 0, shareButton.height)
                ShareMenu {
                    id: shareMenu
                    objectName: "shareMenu"
                    url: detailModel.mediaURL
                    isImage: !detailModel.isVideo
                }
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.separator
        }
    }

    Flickable {
        id: list
        objectName: "detailList"
        anchors.top: toolbar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: sections.implicitHeight + 40
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: sections
            x: 20
            y: 20
            width: list.width - 40
            spacing: 18

            // Preview.
            Loader {
                objectName: "previewLoader"
                Layout.fillWidth: true
                sourceComponent: detailModel.preview === "status" ? statusBox
                                 : detailModel.preview === "image" ? imagePreview
                                 : detailModel.preview === "video" ? videoStack : null
            }

            SectionHeader { title: Tr.t("studio.prompt", Tr.revision) }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: promptRow.implicitHeight + 20
                radius: 10
                color: Theme.surface
                RowLayout {
                    id: promptRow
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8
                    TextEdit {
                        objectName: "promptText"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        text: detailModel.prompt
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        color: Theme.text
                        selectedTextColor: "white"
                        selectionColor: Theme.accent
                    }
                    ToolButton {
                        objectName: "copyButton"
                        Layout.alignment: Qt.AlignTop
                        Accessible.name: Tr.t("library.copyPrompt", Tr.revision)
                        contentItem: Icon {
                            implicitWidth: 15
                            implicitHeight: 15
                            symbol: detailModel.showCopiedToast ? "checkmark.circle.fill" : "doc.on.doc"
                            color: detailModel.showCopiedToast ? "green" : Theme.secondaryText
                        }
                        onClicked: detailModel.copyPrompt()
                    }
                }
            }

            ThemedButton {
                objectName: "reuseButton"
                Layout.fillWidth: true
                text: Tr.t("media.reusePrompt", Tr.revision)
                icon.name: ""
                onClicked: detailModel.reusePrompt()
            }

            SectionHeader { title: Tr.t("media.info", Tr.revision) }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: facts.implicitHeight + 12
                radius: 10
                color: Theme.surface
                Column {
                    id: facts
                    objectName: "facts"
                    x: 12
                    y: 6
                    width: parent.width - 24
                    Repeater {
                        model: [
                            { key: "studio.provider", value: detailModel.providerName, name: "factProvider" },
                            { key: "studio.model", value: detailModel.modelID, name: "factModel" },
                            { key: "media.created", value: detailModel.createdText, name: "factCreated" },
                            { key: "media.status", value: detailModel.statusText, name: "factStatus" }
                        ]
                        RowLayout {
                            required property var modelData
                            width: facts.width
                            height: 30
                            Label {
                                text: Tr.t(modelData.key, Tr.revision)
                                color: Theme.text
                            }
                            Item { Layout.fillWidth: true }
                            Label {
                                objectName: modelData.name
                                text: modelData.value
                                textFormat: Text.PlainText
                                color: Theme.secondaryText
                                elide: Text.ElideMiddle
                                Layout.maximumWidth: facts.width * 0.65
                            }
                        }
                    }
                }
            }
        }
    }

    // The copied toast.
    Rectangle {
        objectName: "copiedToast"
        anchors.horizontalCenter: parent.horizontalCenter
        y: detailModel.showCopiedToast ? parent.height - height - 20 : parent.height
        opacity: detailModel.showCopiedToast ? 1 : 0
        visible: opacity > 0
        Behavior on y { NumberAnimation { duration: detailModel.showCopiedToast ? 200 : 250; easing.type: detailModel.showCopiedToast ? Easing.OutQuad : Easing.InQuad } }
        Behavior on opacity { NumberAnimation { duration: detailModel.showCopiedToast ? 200 : 250 } }
        width: toastRow.implicitWidth + 28
        height: toastRow.implicitHeight + 18
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.75)
        Row {
            id: toastRow
            anchors.centerIn: parent
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                symbol: "checkmark.circle.fill"
                color: "white"
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: Tr.t("library.copied", Tr.revision)
                font.pixelSize: 12
                font.weight: Font.Medium
                color: "white"
            }
        }
    }

    Component {
        id: statusBox
        Rectangle {
            objectName: "statusBox"
            implicitHeight: Math.max(220, boxColumn.implicitHeight + 40)
            radius: 16
            color: Theme.surface
            Column {
                id: boxColumn
                anchors.centerIn: parent
                width: parent.width - 40
                spacing: 13
                Spinner {
                    objectName: "statusSpinner"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: detailModel.status === "generating"
                    running: visible
                    color: Theme.secondaryText
                }
                Icon {
                    objectName: "statusFailedIcon"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: detailModel.status === "failed"
                    width: 34
                    height: 34
                    symbol: "exclamationmark.triangle.fill"
                    color: "red"
                }
                Label {
                    objectName: "statusBoxTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: detailModel.statusText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Label {
                    objectName: "statusBoxDetail"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: detailModel.detailLine
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
            }
        }
    }

    Component {
        id: imagePreview
        Item {
            objectName: "imagePreview"
            // Fitted inside a 4:3 box at most 520 pt high, its own shape kept.
            implicitHeight: Math.min(width * 3 / 4, 520)
            LocalOrRemoteImage {
                id: picture
                objectName: "detailPicture"
                anchors.fill: parent
                location: detailModel.location
                maxPixel: 1600
                animatesGIF: true
                fills: false
                radius: 16
            }
            MouseArea {
                anchors.fill: parent
                Accessible.role: Accessible.Button
                Accessible.name: Tr.t("media.fullscreen", Tr.revision)
                onClicked: imageViewer.open()
            }
        }
    }

    Component {
        id: videoStack
        Rectangle {
            id: stack
            objectName: "videoStack"
            implicitHeight: width / detailModel.videoAspect
            radius: 16
            color: "black"
            clip: true
            Component.onCompleted: detailModel.prepareVideo()
            Component.onDestruction: player.pause()

            MediaPlayer {
                id: player
                objectName: "previewPlayer"
                source: detailModel.mediaURL
                audioOutput: AudioOutput { id: audio }
                videoOutput: output
            }
            VideoOutput {
                id: output
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectFit
            }
            VideoControls {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 10
                player: player
                audio: audio
            }
            RoundButton {
                objectName: "fullScreenVideoButton"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 10
                width: 36
                height: 36
                Accessible.name: Tr.t("media.fullscreen", Tr.revision)
                background: Rectangle { radius: 18; color: Qt.rgba(0, 0, 0, 0.65) }
                contentItem: Icon { symbol: "arrow.up.left.and.arrow.down.right"; color: "white" }
                onClicked: {
                    player.pause()
                    videoViewer.open()
                }
            }
        }
    }

    Popup {
        id: imageViewer
        objectName: "fullScreenImage"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        contentItem: Loader {
            active: imageViewer.visible
            sourceComponent: FullScreenImageView {
                location: detailModel.location
                onDismissed: imageViewer.close()
            }
        }
    }

    Popup {
        id: videoViewer
        objectName: "fullScreenVideo"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        contentItem: Loader {
            active: videoViewer.visible
            sourceComponent: FullScreenVideoView {
                url: detailModel.mediaURL
                onDismissed: videoViewer.close()
            }
        }
    }

    NoticeDialog {
        objectName: "detailSaveAlert"
        title: Tr.t("library.album.title", Tr.revision)
        shown: detailModel.saveMessage !== undefined
        text: detailModel.saveMessage !== undefined ? detailModel.saveMessage : ""
        onDismissed: detailModel.dismissSaveMessage()
    }
}
