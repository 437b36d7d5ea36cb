import QtQuick
import Halvern.Ui

// The fill of a sidebar row in both appearances: a faint one under the pointer and a tint of the
// accent for the selected row, so its texts keep their own colours; drawn only while it shows.
Rectangle {
    property bool selected: false
    property bool hovered: false

    radius: 6
    visible: selected || hovered
    color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.32 : 0.16)
         : hovered ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
         : "transparent"
}
