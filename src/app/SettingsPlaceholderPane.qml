import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A pane whose screens have not joined the window yet: only its title.
Rectangle {
    id: pane
    property string title
    color: Theme.background
    Label {
        objectName: "placeholderTitle"
        x: 28
        y: 20
        text: pane.title
        font.pointSize: Qt.application.font.pointSize * 1.4
        font.weight: Font.DemiBold
    }
}
