import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A plain button over a whole row: the row's full area is the hit area.
AbstractButton {
    id: button
    default property alias items: row.data
    property alias rowSpacing: row.spacing
    hoverEnabled: true
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    background: Item {}
    contentItem: Item {}
    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 6
    }
}
