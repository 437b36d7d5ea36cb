import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The title line of a form section, with an info button that explains the section when `detail`
// is set. Items placed inside it follow at the trailing end.
RowLayout {
    id: header

    property string title
    // The explanation, one line per line break; no info button without one.
    property string detail
    property string infoLabel

    spacing: 6

    Label {
        text: header.title
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }
    InfoPopoverButton {
        visible: header.detail.length > 0
        title: header.title
        lines: header.detail.split("\n")
        accessibilityLabel: header.infoLabel
    }
    Item { Layout.fillWidth: true }
}
