import QtQuick
import QtQuick.Layouts
import Halvern.Ui

// One section of the panel: a header row that collapses or opens it, then its content.
ColumnLayout {
    id: section

    property var panel
    property string name
    property string symbol
    property string titleKey
    property string subtitle
    default property alias content: body.data
    readonly property bool collapsed: panel !== null && panel.collapsedSections.indexOf(name) >= 0

    spacing: 8

    AbstractButtonRow {
        objectName: section.name + "SectionHeader"
        Layout.fillWidth: true
        onClicked: section.panel.toggleSection(section.name)

        Icon {
            Layout.preferredWidth: 14
            Layout.preferredHeight: 11
            symbol: section.symbol
            color: Theme.secondaryText
        }
        Text {
            text: Tr.t(section.titleKey, Tr.revision)
            color: Theme.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            visible: section.subtitle !== ""
            text: section.subtitle
            color: Theme.secondaryText
            font.pixelSize: 11
            font.weight: Font.Medium
        }
        Item { Layout.fillWidth: true }
        Icon {
            Layout.preferredWidth: 9
            Layout.preferredHeight: 9
            symbol: "chevron.down"
            color: Theme.tertiaryText
            rotation: section.collapsed ? -90 : 0
            Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        }
    }

    Item {
        id: body
        Layout.fillWidth: true
        visible: opacity > 0
        opacity: section.collapsed ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        implicitHeight: section.collapsed ? 0 : childrenRect.height
    }
}
