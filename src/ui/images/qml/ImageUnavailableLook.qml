import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A picture that cannot be shown: its symbol and a short title, centred.
Item {
    Column {
        anchors.centerIn: parent
        width: parent.width - 16
        spacing: 8

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "photo"
            color: Theme.secondaryText
            width: 32
            height: 32
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Tr.t("media.error.imageUnavailable", Tr.revision)
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
    }
}
