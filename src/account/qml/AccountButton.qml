import QtQuick
import QtQuick.Controls
import Halvern.Ui

// The account page's full-width button: a rounded fill, an optional 1-point border inside its
// edge, dimmed while pressed and faded while disabled. `leading` holds a spinner or an icon.
Button {
    id: control
    property color fill: Theme.accent
    property color foreground: "white"
    property color border: "transparent"
    property bool hasBorder: false
    property bool loading: false
    property string symbol
    property url image

    padding: 0
    implicitHeight: 46
    focusPolicy: Qt.TabFocus
    opacity: !control.enabled ? 0.4 : (control.down ? 0.75 : 1)

    background: Rectangle {
        radius: 14
        color: control.fill
        border.width: control.hasBorder ? 1 : 0
        border.color: control.border
    }
    contentItem: Item {
        implicitHeight: 46
        Row {
            anchors.centerIn: parent
            spacing: 8
            Spinner {
                objectName: "spinner"
                visible: control.loading
                running: control.loading
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                color: "white"
            }
            Icon {
                visible: control.symbol.length > 0
                width: 17
                height: 17
                anchors.verticalCenter: parent.verticalCenter
                symbol: control.symbol.length > 0 ? control.symbol : "apple.logo"
                color: control.foreground
            }
            Image {
                visible: control.image.toString().length > 0
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                source: control.image
                sourceSize: Qt.size(36, 36)
                fillMode: Image.PreserveAspectFit
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                color: control.foreground
                font.weight: Font.DemiBold
                font.pointSize: Qt.application.font.pointSize * 1.05
            }
        }
    }
}
