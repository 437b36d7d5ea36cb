import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "HalvernAI"
    width: 1220
    height: 800
    minimumWidth: 720
    minimumHeight: 480
    visible: true

    Label {
        anchors.centerIn: parent
        text: "HalvernAI"
        font.pixelSize: 28
    }
}
