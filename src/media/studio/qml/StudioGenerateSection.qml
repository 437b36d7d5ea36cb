import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The generate row: while busy the red stop button with the progress line, otherwise the
// primary button with the reason it is disabled. The row is disabled only when idle and
// disabled, so a running job can always be stopped.
StudioFormSection {
    id: section

    property string titleKey
    property string systemImage
    property bool isBusy: false
    property string busyText
    property bool isDisabled: false
    property string disabledHint
    // Whether a stop action is given.
    property bool hasCancel: true
    signal cancel()
    signal action()

    plain: true
    insetTop: 2
    insetBottom: 2
    insetLeading: 16
    insetTrailing: 16

    ColumnLayout {
        objectName: "generateRow"
        Layout.fillWidth: true
        spacing: 8
        enabled: !(section.isDisabled && !section.isBusy)

        Button {
            id: stopButton
            objectName: "stopButton"
            visible: section.isBusy && section.hasCancel
            Layout.fillWidth: true
            implicitHeight: 46
            onClicked: section.cancel()
            background: Rectangle {
                radius: 14
                color: stopButton.down ? Qt.darker("#e5484d", 1.15) : "#e5484d"
            }
            contentItem: Item {
                implicitHeight: stopRow.implicitHeight
                Row {
                    id: stopRow
                    anchors.centerIn: parent
                    spacing: 8
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        symbol: "stop.fill"
                        color: "white"
                    }
                    Label {
                        text: Tr.t("chat.stop", Tr.revision)
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: "white"
                    }
                }
            }
        }
        StudioPrimaryButton {
            objectName: "primaryButton"
            visible: !stopButton.visible
            Layout.fillWidth: true
            titleKey: section.titleKey
            systemImage: section.systemImage
            isBusy: section.isBusy
            busyText: section.busyText
            onClicked: section.action()
        }
        Label {
            objectName: "busyLine"
            visible: stopButton.visible && section.busyText.length > 0
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: section.busyText
            font.pixelSize: 11
            color: Theme.secondaryText
        }
        Label {
            objectName: "disabledHint"
            visible: section.isDisabled && !section.isBusy && section.disabledHint.length > 0
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: section.disabledHint
            font.pixelSize: 11
            color: Theme.secondaryText
        }
    }
}
