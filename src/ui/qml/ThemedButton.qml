import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Halvern.Ui

// A push button in the app's own look: rounded and in the theme's colours. `highlighted` marks
// the default action (accent fill); `destructive` tints the title, or the fill when highlighted.
Button {
    id: control
    property bool destructive: false

    leftPadding: 14
    rightPadding: 14
    topPadding: 6
    bottomPadding: 6
    font.pixelSize: 13

    // An icon, when one is given, is drawn in the title's colour.
    // A highlighted destructive button (a swipe's delete) is filled red.
    readonly property color fill: destructive ? Theme.destructive : Theme.accent
    property color titleColor: highlighted ? "white" : destructive ? Theme.destructive : Theme.text
    icon.width: 16
    icon.height: 16
    icon.color: titleColor
    contentItem: IconLabel {
        spacing: 6
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.titleColor
        // A disabled default action fades as a whole (below), so its title stays readable.
        opacity: control.enabled || control.highlighted ? 1 : 0.45
    }
    background: Rectangle {
        implicitHeight: 28
        radius: 8
        opacity: control.enabled || !control.highlighted ? 1 : 0.45
        // A flat button shows its shape only under the pointer.
        color: control.highlighted ? (control.down ? Qt.darker(control.fill, 1.15) : control.fill)
             : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b,
                       control.down ? 0.16 : control.hovered ? 0.11 : control.flat ? 0 : 0.07)
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
}
