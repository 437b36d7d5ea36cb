import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A fixed sidebar entry: an 18-wide symbol column so consecutive titles line up, then the title.
ItemDelegate {
    id: row
    property string titleKey
    property string systemImage
    property bool selected: false
    highlighted: selected
    leftInset: 8
    rightInset: 8
    background: SidebarRowBackground {
        selected: row.highlighted
        hovered: row.hovered
    }
    leftPadding: 16
    contentItem: Row {
        spacing: 8
        Item {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            Icon {
                anchors.centerIn: parent
                width: 15
                height: 15
                symbol: row.systemImage
                color: Theme.text
            }
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: Tr.t(row.titleKey, Tr.revision)
            color: Theme.text
        }
    }
}
