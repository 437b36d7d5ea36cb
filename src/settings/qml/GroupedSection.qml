import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// One section of a grouped settings form: a header, its rows on a rounded surface, a footer.
ColumnLayout {
    id: section
    property string title
    property string footer
    // A header of its own (a SectionHeader) in place of the plain title, as the pages use.
    property alias header: headerLoader.sourceComponent
    default property alias rows: body.data

    spacing: 6

    Label {
        Layout.leftMargin: 4
        visible: section.title.length > 0
        text: section.title
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }
    Loader {
        id: headerLoader
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.fillWidth: true
        visible: sourceComponent !== null
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: body.implicitHeight + 20
        radius: 8
        color: Theme.surface
        border.color: Theme.separator
        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.margins: 10
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 10
        }
    }
    Label {
        Layout.fillWidth: true
        Layout.leftMargin: 4
        visible: section.footer.length > 0
        text: section.footer
        wrapMode: Text.WordWrap
        font.pointSize: Qt.application.font.pointSize * 0.85
        color: Theme.secondaryText
    }
}
