import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A small capsule label, such as the temporary mark of a story's own character.
Label {
    property string titleKey
    text: Tr.t(titleKey, Tr.revision)
    font.pixelSize: 10
    font.weight: Font.DemiBold
    color: Theme.secondaryText
    leftPadding: 7
    rightPadding: 7
    topPadding: 2
    bottomPadding: 2
    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
    }
}
