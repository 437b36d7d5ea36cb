import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A dialog in the app's own look: a rounded card in the theme's colours with a bold title. It
// takes the keyboard focus while open, so Tab moves between its own controls.
Dialog {
    id: dialog

    focus: true
    padding: 20
    topPadding: 8
    background: Rectangle {
        radius: 12
        color: Theme.background
        border.width: 1
        border.color: Theme.separator
    }
    header: Label {
        text: dialog.title
        visible: dialog.title.length > 0
        color: Theme.text
        font.weight: Font.DemiBold
        font.pixelSize: 15
        elide: Text.ElideRight
        leftPadding: 20
        rightPadding: 20
        topPadding: 18
        bottomPadding: 4
    }
}
