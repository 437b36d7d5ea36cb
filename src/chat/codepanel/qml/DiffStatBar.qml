import QtQuick
import Halvern.Ui

// Five blocks: green for the added share, red for the rest; grey only when nothing changed.
Row {
    property int greens: 0
    property int reds: 0
    spacing: 1.5
    Repeater {
        model: 5
        Rectangle {
            required property int index
            width: 6
            height: 6
            radius: 1.5
            color: index < greens ? "#34C759"
                 : index < greens + reds ? "#FF3B30"
                 : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.15)
        }
    }
}
