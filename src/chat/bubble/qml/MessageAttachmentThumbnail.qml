import QtQuick
import QtQuick.Controls
import Halvern.Chat
import Halvern.Ui

// The preview of an image attached to a message, 180 × 140 at most, cropped to fill. A grey
// placeholder with a spinner stands in while the file is decoded; a file that is gone or holds
// no picture shows the placeholder with a picture symbol instead of an endless spinner.
Item {
    id: root

    property string location
    readonly property string status: image.status

    implicitWidth: 180
    implicitHeight: 140

    Rectangle {
        anchors.fill: parent
        radius: 10
        visible: image.status !== "ready"
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
    }
    Spinner {
        objectName: "thumbnailSpinner"
        anchors.centerIn: parent
        running: image.status === "loading"
        visible: running
        color: Theme.secondaryText
    }
    Icon {
        objectName: "thumbnailMissing"
        anchors.centerIn: parent
        width: 28
        height: 28
        visible: image.status === "missing"
        symbol: "photo"
        color: Theme.tertiaryText
        Accessible.role: Accessible.Graphic
        Accessible.name: Tr.t("chat.attachment.missing", Tr.revision)
    }
    AttachmentThumbnailImage {
        id: image
        objectName: "thumbnailImage"
        anchors.fill: parent
        location: root.location
        maxPixelSize: 400
        radius: 10
    }
}
