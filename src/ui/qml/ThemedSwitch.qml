import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A switch in the app's own look: a rounded track in the accent colour when on, a white knob,
// readable on light and dark palettes alike (the toolkit's basic switch is not themed).
Switch {
    id: control

    spacing: 8
    // Room for the whole track: without a title the content is empty, and the style's size
    // left the track hanging out of the control, cut by a row's edge or a clipping list.
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding,
                            implicitIndicatorWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    indicator: Rectangle {
        implicitWidth: 34
        implicitHeight: 20
        x: control.text.length > 0 ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                                   : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        opacity: control.enabled ? 1 : 0.45
        color: control.checked ? (control.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent)
                               : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, control.down ? 0.28 : 0.2)
        border.width: 0

        FocusRing { control: control }

        Rectangle {
            width: 16
            height: 16
            radius: 8
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: "white"
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        }
    }
    contentItem: Label {
        text: control.text
        font: control.font
        color: Theme.text
        opacity: control.enabled ? 1 : 0.45
        verticalAlignment: Text.AlignVCenter
        leftPadding: control.text.length > 0 && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.text.length > 0 && control.mirrored ? control.indicator.width + control.spacing : 0
        visible: control.text.length > 0
    }
}
