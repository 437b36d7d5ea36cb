import QtQuick
import Qt5Compat.GraphicalEffects

// A soft shadow under a card with rounded corners: black at 6 %, blurred 14 pt. Its own file,
// so that the effects module and the shader compiler it loads come after a launch's first frame.
RectangularGlow {
    property real cardRadius: 0

    glowRadius: 14
    spread: 0
    cornerRadius: cardRadius + glowRadius
    color: Qt.rgba(0, 0, 0, 0.06)
}
