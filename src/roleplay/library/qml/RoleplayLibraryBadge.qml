import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A small capsule label (gender, built-in, temporary); white on a selected row.
Label {
    id: badge
    property string titleKey
    // The row behind it is highlighted (increased prominence).
    property bool prominent: false

    visible: titleKey.length > 0
    text: titleKey.length > 0 ? Tr.t(titleKey, Tr.revision) : ""
    font.pixelSize: 10
    font.weight: Font.DemiBold
    color: prominent ? "white" : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.72)
    leftPadding: 5
    rightPadding: 5
    topPadding: 1
    bottomPadding: 1
    background: Rectangle {
        radius: height / 2
        color: badge.prominent ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.09)
    }
}
