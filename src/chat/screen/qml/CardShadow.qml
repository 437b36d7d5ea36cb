import QtQuick
import Halvern.Ui

// A soft shadow under a card with rounded corners: black at 6 %, blurred 14 pt. The item is the
// card's size; the shadow reaches past it.
Item {
    id: root
    objectName: "cardShadow"
    property real cardRadius: 0

    SoftShadow {
        x: -blurRadius
        y: -blurRadius
        width: root.width + 2 * blurRadius
        height: root.height + 2 * blurRadius
        blurRadius: 14
        cardRadius: root.cardRadius
        color: Qt.rgba(0, 0, 0, 0.06)
    }
}
