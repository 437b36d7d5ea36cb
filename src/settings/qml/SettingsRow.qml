import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// One row of a grouped form: a label on the left, an optional value or control on the right and,
// when it leads to a page, a chevron; pressing a linked row emits `activated`.
AbstractButton {
    id: row
    property string label
    property string value
    property bool linked: false
    default property alias trailing: trailingBox.data

    Layout.fillWidth: true
    implicitHeight: Math.max(28, content.implicitHeight)
    enabled: true
    hoverEnabled: linked
    signal activated()
    onClicked: if (linked) activated()

    contentItem: RowLayout {
        id: content
        spacing: 8
        Label {
            Layout.fillWidth: true
            text: row.label
            color: Theme.text
            elide: Text.ElideRight
        }
        Label {
            objectName: "value"
            visible: row.value.length > 0
            text: row.value
            color: Theme.secondaryText
            elide: Text.ElideRight
            Layout.maximumWidth: row.width * 0.55
        }
        RowLayout {
            id: trailingBox
            spacing: 6
        }
        Icon {
            visible: row.linked
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
            symbol: "chevron.right"
            color: Theme.tertiaryText
        }
    }
    background: Rectangle {
        color: row.linked && row.hovered ? Theme.separator : "transparent"
        radius: 4
    }
}
