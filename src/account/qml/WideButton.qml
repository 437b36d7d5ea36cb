import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The wide capsule button. With an icon (image or symbol) it is light with a primary-coloured
// spinner; without one it is filled with the accent colour and its spinner is white.
PressableStyle {
    id: control
    property string titleKey
    property url image
    property string symbol
    property bool loading: false
    readonly property bool hasIcon: control.image.toString().length > 0 || control.symbol.length > 0
    readonly property color foreground: control.hasIcon ? Theme.text : "white"

    text: Tr.t(control.titleKey, Tr.revision)
    implicitHeight: 44
    Layout.fillWidth: true

    contentItem: Rectangle {
        implicitHeight: 44
        radius: height / 2
        color: control.hasIcon ? Qt.alpha(Theme.text, 0.06) : Theme.accent
        border.width: control.hasIcon ? 1 : 0
        border.color: Qt.alpha(Theme.text, 0.10)

        Row {
            anchors.centerIn: parent
            spacing: 8
            Item {
                objectName: "leading"
                width: visible ? 20 : 0
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                visible: control.loading || control.hasIcon
                Spinner {
                    objectName: "spinner"
                    anchors.fill: parent
                    running: control.loading
                    visible: control.loading
                    color: control.foreground
                }
                Image {
                    objectName: "leadingImage"
                    anchors.fill: parent
                    visible: !control.loading && control.image.toString().length > 0
                    source: control.image
                    sourceSize: Qt.size(40, 40)
                    fillMode: Image.PreserveAspectFit
                }
                Icon {
                    objectName: "leadingSymbol"
                    anchors.fill: parent
                    visible: !control.loading && control.image.toString().length === 0 && control.symbol.length > 0
                    symbol: control.symbol.length > 0 ? control.symbol : "key.horizontal"
                    color: control.foreground
                }
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                color: control.foreground
                font.pointSize: Qt.application.font.pointSize * 1.05
                font.weight: Font.DemiBold
            }
        }
    }
}
