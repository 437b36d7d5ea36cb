import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Media
import Halvern.Chat

// The pictures and videos a tool call produced, in a row of 190-pt-high tiles as wide as each
// medium's shape (square until measured); a click opens the medium's detail sheet. When every
// one was deleted, a line says so.
Item {
    id: strip

    property var ids: []
    readonly property alias strip: stripModel

    implicitHeight: stripModel.count > 0 ? 190 : removed.implicitHeight
    implicitWidth: stripModel.count > 0 ? row.implicitWidth : removed.implicitWidth

    GeneratedMediaStripModel {
        id: stripModel
        ids: strip.ids
    }

    Label {
        id: removed
        objectName: "mediaRemoved"
        visible: stripModel.count === 0
        text: Tr.t("agent.tool.media.removed", Tr.revision)
        font.pixelSize: 12
        color: Theme.secondaryText
    }

    Flickable {
        objectName: "mediaStrip"
        visible: stripModel.count > 0
        anchors.fill: parent
        contentWidth: row.implicitWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Row {
            id: row
            spacing: 8
            Repeater {
                model: stripModel
                delegate: Item {
                    id: tile
                    required property int index
                    required property QtObject record
                    required property real ratio
                    objectName: "mediaTile"
                    width: 190 * ratio
                    height: 190
                    MediaThumbnail {
                        anchors.fill: parent
                        item: tile.record
                        aspectRatio: tile.ratio
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        Accessible.role: Accessible.Button
                        onClicked: stripModel.select(tile.index)
                    }
                }
            }
        }
    }

    // Named by its file and made at the first pick: the viewer's screens and the player are
    // read only when a picture or video is opened.
    FirstUseLoader {
        id: detailSheet
        when: stripModel.selected !== null
        source: "qrc:/qt/qml/Halvern/Media/MediaDetailSheet.qml"
        onLoaded: {
            item.objectName = "stripDetailSheet"
            item.item = Qt.binding(() => stripModel.selected)
        }
    }
    Connections {
        target: detailSheet.item
        function onClosed() { stripModel.clearSelected() }
    }
}
