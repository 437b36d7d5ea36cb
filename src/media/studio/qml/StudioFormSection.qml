import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// One section of the studio's form: an optional header line, a rounded card holding the rows,
// and an optional footer line under it.
ColumnLayout {
    id: section

    // Items of the header row; none means no header.
    property alias header: headerRow.data
    property string footer
    // A section whose row has no card (the generate and recent sections).
    property bool plain: false
    default property alias content: body.data
    property real insetTop: 10
    property real insetLeading: 12
    property real insetBottom: 10
    property real insetTrailing: 12

    spacing: 6

    RowLayout {
        id: headerRow
        Layout.fillWidth: true
        Layout.leftMargin: 4
        spacing: 6
        visible: children.length > 0
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + section.insetTop + section.insetBottom
        radius: 10
        color: section.plain ? "transparent" : Theme.surface
        border.width: section.plain ? 0 : 1
        border.color: Theme.separator
        ColumnLayout {
            id: body
            x: section.insetLeading
            y: section.insetTop
            width: parent.width - section.insetLeading - section.insetTrailing
            spacing: 10
        }
    }
    Label {
        objectName: "sectionFooter"
        Layout.fillWidth: true
        Layout.leftMargin: 4
        visible: section.footer.length > 0
        text: section.footer
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Theme.secondaryText
    }
}
