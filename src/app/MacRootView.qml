import QtQuick
import QtQuick.Controls
import Halvern.Ui

// The main window layout: sidebar and detail column join here with the main window issue;
// until then the window shows an empty detail column under the brand mark.
Rectangle {
    color: Theme.background
    Column {
        anchors.centerIn: parent
        spacing: 10
        HeroFlame {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 56
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "HalvernAI"
            color: Theme.secondaryText
            font.pixelSize: 22
        }
    }
}
