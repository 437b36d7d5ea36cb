import QtQuick
import QtQuick.Controls

// The pressable look of the gate's wide and outlined buttons: the label shrinks a little and
// dims while pressed; a disabled button is drawn at 0.45 whatever its pressed state.
Button {
    id: control
    padding: 0
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    background: Item {}
    opacity: !control.enabled ? 0.45 : (control.down ? 0.85 : 1)
    scale: control.down ? 0.97 : 1
    Behavior on scale {
        SpringAnimation { spring: 5; damping: 0.7; epsilon: 0.001 }
    }
    Behavior on opacity {
        NumberAnimation { duration: 120 }
    }
}
