import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// One group of a form sheet: an optional header, its rows on a rounded card, an optional footer.
ColumnLayout {
    id: section
    property string header
    property string footer
    // A short text at the header's trailing end, such as a count.
    property string headerDetail
    default property alias rows: card.data

    spacing: 6

    RowLayout {
        visible: section.header.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        Label {
            Layout.fillWidth: true
            text: section.header
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
        Label {
            visible: section.headerDetail.length > 0
            text: section.headerDetail
            color: Theme.secondaryText
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight + 20
        radius: 10
        color: Theme.surface
        border.width: 1
        border.color: Theme.separator
        ColumnLayout {
            id: card
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 10
        }
    }
    Label {
        visible: section.footer.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 4
        text: section.footer
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: Theme.secondaryText
    }
}
