import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Mascot

// The welcome gate shown before the first provider is set up or after a sign-in expired. Sign-in
// and key connection join it with the account screens; until then it offers the way on.
Rectangle {
    id: gate
    property bool isExpired: false
    // A request of the gate is under way: the pixel mascot works meanwhile.
    property bool isWorking: false
    signal skip()
    color: Theme.background

    HeroBackground {
        anchors.fill: parent
        cornerRadius: 0
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 64)
        spacing: 14

        MascotIllustration {
            objectName: "welcomeMascot"
            Layout.alignment: Qt.AlignHCenter
            art: "wave"
            artHeight: 200
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            HeroFlame {
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
            }
            Label {
                text: "HalvernAI"
                color: "white"
                font.pixelSize: 30
                font.weight: Font.Bold
            }
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: gate.isExpired ? Tr.t("welcome.expired", Tr.revision) : Tr.t("welcome.tagline", Tr.revision)
            color: Qt.alpha("white", 0.85)
            font.pixelSize: 15
        }
        Button {
            objectName: "welcomeSkip"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 2
            flat: true
            text: Tr.t("welcome.skip", Tr.revision)
            font.pixelSize: 12
            font.weight: Font.Medium
            palette.buttonText: Qt.alpha("white", 0.75)
            onClicked: gate.skip()
        }
    }

    // On the sign-in-again stage the pixel mascot sits at the content's top trailing corner.
    PixelMascot {
        objectName: "gateMascot"
        visible: gate.isExpired
        size: 52
        mirrored: false
        mood: gate.isWorking ? "working" : "happy"
        anchors.right: parent.right
        anchors.rightMargin: 22
        anchors.top: parent.top
        anchors.topMargin: 46
    }
}
