import QtQuick
import Halvern.Ui

// The panel's card look: a faint fill with a faint border, corner radius 10.
Rectangle {
    radius: 10
    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.045)
    border.width: 1
    border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
}
