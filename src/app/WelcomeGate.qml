import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The welcome gate shown before the first provider is set up or after a sign-in expired. Sign-in
// and key connection join it with the account screens; until then it offers the way on.
Rectangle {
    id: gate
    property bool isExpired: false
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

        HeroFlame {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 72
            Layout.preferredHeight: 72
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "HalvernAI"
            color: "white"
            font.pixelSize: 30
            font.weight: Font.Bold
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
}
