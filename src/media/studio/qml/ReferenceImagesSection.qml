import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The reference images of one slot: a strip of square tiles with remove buttons, then one tile
// that adds images (or shows the running upload) while the slot has room, and the hint of an
// empty required slot. A pure view: the host holds the images and acts on add and remove.
StudioFormSection {
    id: section

    // Shown verbatim; empty means the generic header.
    property string title
    property bool isRequired: false
    property int maxItems: 1
    // [{id, hasThumbnail, thumbnail}], in upload order; `thumbnail` is a picture.
    property var images: []
    property bool isUploading: false
    property real tileSize: 76
    signal add()
    signal remove(string id)

    insetTop: 10
    insetBottom: 10
    footer: isRequired && images.length === 0 ? Tr.t("studio.reference.need", Tr.revision) : ""
    header: [
        Label {
            objectName: "referenceTitle"
            text: section.title.length > 0 ? section.title : Tr.t("studio.reference", Tr.revision)
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        },
        Label {
            objectName: "requiredMark"
            visible: section.isRequired
            text: "*"
            color: "#e5484d"
            font.weight: Font.DemiBold
        },
        Item { Layout.fillWidth: true }
    ]

    Flickable {
        objectName: "referenceStrip"
        Layout.fillWidth: true
        Layout.preferredHeight: section.tileSize + 4 + 6
        contentWidth: strip.width + 6
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Row {
            id: strip
            y: 2 + 6
            spacing: 10
            Repeater {
                objectName: "referenceTiles"
                model: section.images
                delegate: Item {
                    id: tile
                    required property var modelData
                    objectName: "referenceTile"
                    width: section.tileSize
                    height: section.tileSize
                    Rectangle {
                        id: frame
                        anchors.fill: parent
                        radius: 12
                        color: Theme.separator
                        Loader {
                            anchors.fill: parent
                            active: tile.modelData.hasThumbnail === true
                            sourceComponent: PictureItem {
                                image: tile.modelData.thumbnail
                                fills: true
                                radius: frame.radius
                            }
                        }
                    }
                    AbstractButton {
                        objectName: "removeButton"
                        x: tile.width - width / 2 - 3
                        y: -height / 2 + 3
                        width: 20
                        height: 20
                        Accessible.name: Tr.t("chat.attach.remove", Tr.revision)
                        onClicked: section.remove(tile.modelData.id)
                        contentItem: Item {}
                        background: Rectangle {
                            radius: 10
                            color: Qt.rgba(0, 0, 0, 0.55)
                            border.width: 1.5
                            border.color: "white"
                            Icon {
                                anchors.centerIn: parent
                                width: 12
                                height: 12
                                symbol: "xmark"
                                color: "white"
                            }
                        }
                    }
                }
            }
            AbstractButton {
                objectName: "addTile"
                visible: section.images.length < section.maxItems && !section.isUploading
                width: section.tileSize
                height: section.tileSize
                Accessible.name: Tr.t("studio.reference.add", Tr.revision)
                onClicked: section.add()
                contentItem: Item {}
                background: Rectangle {
                    radius: 12
                    color: Theme.separator
                    Icon {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        symbol: "plus"
                        color: Theme.secondaryText
                    }
                }
            }
            Rectangle {
                objectName: "uploadingTile"
                visible: section.images.length < section.maxItems && section.isUploading
                width: section.tileSize
                height: section.tileSize
                radius: 12
                color: Theme.separator
                Spinner {
                    anchors.centerIn: parent
                    running: parent.visible
                    color: Theme.secondaryText
                }
            }
        }
    }
}
