import QtQuick
import QtQuick.Shapes
import Halvern.Ui
import "RoundedRectPath.js" as Rounded

// The decorative brand backdrop: a diagonal gradient with gold and ember glows and a tilted
// flame mark, clipped to a rounded rectangle with a soft inner border.
Item {
    id: hero
    property real cornerRadius: 16
    readonly property string outline: Rounded.path(width, height, cornerRadius, 0)
    Accessible.ignored: true

    // Gradient and glows share the rounded outline as their path, so the glows never spill.
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: hero.width; y2: hero.height
                GradientStop { position: 0; color: Theme.brandHeroStart }
                GradientStop { position: 1; color: Theme.brandHeroEnd }
            }
            PathSvg { path: hero.outline }
        }
        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                // 300 × 300 circle, top-trailing, moved 110 right and 140 up.
                centerX: hero.width - 150 + 110; centerY: 150 - 140
                focalX: centerX; focalY: centerY
                centerRadius: 150; focalRadius: 0
                GradientStop { position: 0; color: Qt.alpha(Theme.brandGold, 0.12) }
                GradientStop { position: 1; color: Qt.alpha(Theme.brandGold, 0) }
            }
            PathSvg { path: hero.outline }
        }
        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                // 280 × 280 circle, bottom-leading, moved 120 left and 130 down.
                centerX: 140 - 120; centerY: hero.height - 140 + 130
                focalX: centerX; focalY: centerY
                centerRadius: 140; focalRadius: 0
                GradientStop { position: 0; color: Qt.alpha(Theme.brandEmber, 0.18) }
                GradientStop { position: 1; color: Qt.alpha(Theme.brandEmber, 0) }
            }
            PathSvg { path: hero.outline }
        }
    }

    Item {
        anchors.fill: parent
        clip: true
        Item {
            id: flameMark
            width: 96
            height: 128
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.rightMargin: -22
            anchors.verticalCenterOffset: 12
            rotation: 12
            HeroFlame {
                width: 96; height: 128
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                color: Qt.rgba(1, 1, 1, 0.08)
            }
            HeroFlame {
                width: 52; height: 70
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                anchors.horizontalCenter: parent.horizontalCenter
                color: Qt.alpha(Theme.brandGold, 0.10)
            }
        }
    }

    // A 1-point border inside the edge: the ring between the outline and its inset.
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillRule: ShapePath.OddEvenFill
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: hero.width; y2: hero.height
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.35) }
                GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.05) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.15) }
            }
            PathSvg { path: hero.outline + " " + Rounded.path(hero.width, hero.height, hero.cornerRadius, 1) }
        }
    }
}
