import QtQuick
import Halvern.Ui

// The keyboard focus drawn around a control: an accent outline while the control has the focus
// from the keyboard (Tab, Backtab), not after a click. Put it in the control or in its
// background, naming the control when it is not the parent; it follows the parent's corners.
Rectangle {
    id: ring
    property Item control: parent
    property bool shown: control !== null && control.visualFocus === true
    // How far outside the parent the outline lies.
    property real outset: 2

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -outset
    radius: parent && parent.radius !== undefined ? parent.radius + outset : 4 + outset
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: shown
    z: 100
}
