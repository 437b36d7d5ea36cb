import QtQuick
import Halvern.Media

// A lazily built grid of square record thumbnails: as many columns as fit, each at least
// `minColumn` wide; a click reports the record.
GridView {
    id: grid

    property var items: []
    property real minColumn: 130
    property real gap: 12
    signal tapped(QtObject record)

    readonly property int columns: Math.max(1, Math.floor((width + gap) / (minColumn + gap)))
    cellWidth: width / columns
    cellHeight: (width + gap) / columns
    model: items
    delegate: Item {
        required property QtObject modelData
        width: grid.cellWidth
        height: grid.cellHeight
        MediaThumbnail {
            objectName: "thumbnail"
            anchors.centerIn: parent
            width: grid.cellWidth - grid.gap * (grid.columns - 1) / grid.columns
            height: width
            item: parent.modelData
            aspectRatio: 1
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: grid.tapped(parent.modelData)
        }
    }
}
