import QtQuick
import Halvern.Ui

// "+added" in green and "−removed" in red, both always shown.
Row {
    property string addedText: "+0"
    property string removedText: "\u22120"
    spacing: 4
    Text {
        text: parent.addedText
        color: "#34C759"
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }
    Text {
        text: parent.removedText
        color: "#FF3B30"
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }
}
