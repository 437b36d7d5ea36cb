import QtQuick
import Halvern.Ui

// The background of a sidebar row in both appearances: clear, a faint fill under the pointer,
// and a tint of the accent for the selected row, so its texts keep their own colours.
Rectangle {
    property bool selected: false
    property bool hovered: false
    // The row (the control this is the background of) has the keyboard focus from Tab.
    property bool focused: parent !== null && parent.visualFocus === true

    radius: 6
    color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.32 : 0.16)
         : hovered ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
         : "transparent"

    FocusRing {
        control: null
        shown: parent.focused
        outset: 0
    }
}
