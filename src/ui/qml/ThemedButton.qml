import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A push button in the app's own look: rounded and in the theme's colours. `highlighted` marks
// the default action (accent fill); `destructive` tints the title.
Button {
    id: control
    property bool destructive: false

    leftPadding: 14
    rightPadding: 14
    topPadding: 6
    bottomPadding: 6
    font.pixelSize: 13

    contentItem: Label {
        text: control.text
        font: control.font
        color: control.highlighted ? "white" : control.destructive ? Theme.destructive : Theme.text
        // A disabled default action fades as a whole (below), so its title stays readable.
        opacity: control.enabled || control.highlighted ? 1 : 0.45
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitHeight: 28
        radius: 8
        opacity: control.enabled || !control.highlighted ? 1 : 0.45
        color: control.highlighted ? (control.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent)
             : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, control.down ? 0.16 : control.hovered ? 0.11 : 0.07)
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
}
