import QtQuick
import Halvern.Mascot

// A still drawing of the mascot ("wave" or "sit"), `artHeight` high at the standard text size,
// growing with the text size up to 1.4 times. Decorative: skipped by assistive technologies.
Image {
    id: root

    property string art: "sit"
    property real artHeight: 140
    property real textScale: MascotMotion.textScale

    source: MascotArtInfo.source(art)
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
    height: MascotArtInfo.drawnHeight(artHeight, textScale)
    width: sourceSize.height > 0 ? height * sourceSize.width / sourceSize.height : height
    implicitHeight: height
    implicitWidth: width
    Accessible.ignored: true
}
