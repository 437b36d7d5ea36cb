import QtQuick
import QtQuick.Controls
import Halvern.Ui

// The round close button of the full-screen viewers; Escape presses it too.
AbstractButton {
    id: button

    implicitWidth: 40
    implicitHeight: 40
    Accessible.name: Tr.t("media.fullscreen.close", Tr.revision)

    background: Rectangle {
        radius: width / 2
        color: Qt.rgba(0, 0, 0, button.down ? 0.8 : 0.65)
    }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            width: 16
            height: 16
            symbol: "xmark"
            color: "white"
        }
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: button.clicked()
    }
}
