import QtQuick
import Halvern.Ui

// A picture still on its way: a faint fill with a spinner over it.
Rectangle {
    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)

    // A grid's tiles show this look by the dozen while they scroll in.
    Spinner {
        anchors.centerIn: parent
        color: Theme.secondaryText
        running: parent.visible
    }
}
