import QtQuick
import Halvern.Ui

// The background of a sidebar row that is a control: its fill, and the focus ring while the row
// has the keyboard focus from Tab.
SidebarRowFill {
    // The row (the control this is the background of) has the keyboard focus from Tab.
    property bool focused: parent !== null && parent.visualFocus === true

    visible: true

    FocusRing {
        control: null
        shown: parent.focused
        outset: 0
    }
}
