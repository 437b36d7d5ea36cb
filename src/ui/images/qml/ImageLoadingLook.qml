import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A picture still on its way: a faint fill with a spinner over it.
Rectangle {
    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)

    BusyIndicator {
        anchors.centerIn: parent
        running: parent.visible
    }
}
