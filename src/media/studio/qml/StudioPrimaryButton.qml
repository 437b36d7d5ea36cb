import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The wide accent button of the studio: its symbol and title, or while busy a spinner with the
// progress line. It stays clickable while busy.
Button {
    id: button

    property string titleKey
    property string systemImage
    property bool isBusy: false
    // Already localised; empty means none.
    property string busyText

    implicitHeight: 46
    highlighted: true
    font.pixelSize: 15
    font.weight: Font.DemiBold

    background: Rectangle {
        radius: 14
        color: button.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent
        opacity: button.enabled ? 1 : 0.45
    }
    contentItem: Item {
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 8
            Spinner {
                objectName: "busySpinner"
                visible: button.isBusy
                running: visible
                Layout.preferredHeight: 22
                Layout.preferredWidth: 22
                color: Theme.secondaryText
            }
            Icon {
                objectName: "buttonSymbol"
                visible: !button.isBusy
                symbol: button.systemImage
                color: "white"
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
            }
            Label {
                objectName: "buttonTitle"
                Layout.fillWidth: true
                text: button.isBusy && button.busyText.length > 0 ? button.busyText
                                                                   : Tr.t(button.titleKey, Tr.revision)
                font: button.font
                color: "white"
                elide: Text.ElideRight
            }
        }
    }
}
