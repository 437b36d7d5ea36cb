import QtQuick
import Halvern.Ui

// The application's logo: the white flame on a rounded tile of the diagonal brand gradient.
Rectangle {
    id: logo
    implicitWidth: 30
    implicitHeight: 30
    radius: width * 0.24
    gradient: Gradient {
        orientation: Gradient.Vertical
        GradientStop { position: 0; color: Theme.brandHeroStart }
        GradientStop { position: 1; color: Theme.brandHeroEnd }
    }
    Accessible.ignored: true

    HeroFlame {
        anchors.horizontalCenter: parent.horizontalCenter
        y: logo.height * 0.16
        width: logo.width * 0.46
        height: logo.height * 0.62
        color: "white"
    }
}
