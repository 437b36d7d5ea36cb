import QtQuick
import Halvern.Mascot

// A still drawing of the mascot ("wave" or "sit"), `artHeight` high at the standard text size,
// growing with the text size up to 1.4 times; its width follows the picture's aspect ratio.
// Decorative: skipped by assistive technologies.
Item {
    id: root

    property string art: "sit"
    property real artHeight: 140
    property real textScale: MascotMotion.textScale
    readonly property int status: picture.status

    implicitHeight: MascotArtInfo.drawnHeight(artHeight, textScale)
    implicitWidth: picture.sourceSize.height > 0
                   ? implicitHeight * picture.sourceSize.width / picture.sourceSize.height : implicitHeight
    width: implicitWidth
    height: implicitHeight
    Accessible.ignored: true

    Image {
        id: picture
        anchors.fill: parent
        source: MascotArtInfo.source(root.art)
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }
}
