import QtQuick
import Halvern.Ui

// A coloured rounded tile with a white symbol, for list rows.
Rectangle {
    property string systemImage
    property real size: 28
    width: size
    height: size
    radius: 7
    Accessible.ignored: true

    Icon {
        anchors.centerIn: parent
        width: Math.round(parent.size * 0.5)
        height: width
        symbol: parent.systemImage
        color: "white"
    }
}
