import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// One section of a grouped form: a header line above a rounded box that holds the rows.
ColumnLayout {
    id: section

    property alias header: headerLoader.sourceComponent
    default property alias rows: rowColumn.data

    spacing: 6

    Loader {
        id: headerLoader
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.fillWidth: true
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: rowColumn.implicitHeight + 12
        radius: 8
        color: Theme.surface
        border.width: 1
        border.color: Theme.separator

        ColumnLayout {
            id: rowColumn
            x: 12
            y: 6
            width: parent.width - 24
            spacing: 0
        }
    }
}
