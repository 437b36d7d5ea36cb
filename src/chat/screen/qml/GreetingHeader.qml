import QtQuick
import Halvern.Ui
import Halvern.Chat

// The start page's greeting: the logo beside a greeting for the hour and the user's name, on
// one line that shrinks to at most 0.6 of its size rather than wrap.
Item {
    id: root

    property ChatView view
    // The widest the header may be; the greeting shrinks to fit it.
    property real maximumWidth: 10000

    readonly property real logoSize: 42
    readonly property real spacing: 14

    implicitWidth: Math.min(maximumWidth, logoSize + spacing + natural.implicitWidth)
    implicitHeight: Math.max(logoSize, label.implicitHeight)

    GreetingModel {
        id: greeting
        view: root.view
    }

    // Drawn from its SVG directly: an Image would load every image plugin before the first frame.
    SvgPicture {
        anchors.verticalCenter: parent.verticalCenter
        width: root.logoSize
        height: root.logoSize
        source: "qrc:/providers/MarowenLogo.svg"
        Accessible.ignored: true
    }
    Text {
        id: label
        objectName: "greetingText"
        x: root.logoSize + root.spacing
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, root.width - x)
        text: greeting.text
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.round(34 * 0.6)
        font: natural.font
        color: Theme.text
    }
    // The greeting at its full size, to know the width it asks for.
    Text {
        id: natural
        visible: false
        text: greeting.text
        textFormat: Text.PlainText
        font.pixelSize: 34
        font.family: "serif"
    }
}
