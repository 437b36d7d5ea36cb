import QtQuick
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// The red warning while a mode that skips permission prompts is active; hidden per mode.
Item {
    id: root

    property alias mode: banner.mode
    readonly property alias model: banner
    readonly property color red: "#FF3B30"

    visible: opacity > 0
    opacity: banner.isHidden ? 0 : 1
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
    implicitWidth: box.implicitWidth + 24
    implicitHeight: banner.isHidden ? 0 : box.implicitHeight + 8

    BypassBannerModel { id: banner }

    Rectangle {
        id: box
        x: 12
        y: 8
        width: root.width - 24
        implicitWidth: row.implicitWidth + 20
        implicitHeight: row.implicitHeight + 12
        height: implicitHeight
        radius: 8
        color: Qt.rgba(root.red.r, root.red.g, root.red.b, 0.1)

        RowLayout {
            id: row
            x: 10
            y: 6
            width: box.width - 20
            spacing: 6
            Icon {
                symbol: "exclamationmark.triangle.fill"
                color: root.red
                Layout.preferredWidth: 13
                Layout.preferredHeight: 13
            }
            Text {
                objectName: "bannerText"
                text: Tr.t(banner.textKey, Tr.revision)
                color: root.red
                font.pixelSize: 11
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Item { Layout.minimumWidth: 4 }
            Rectangle {
                implicitWidth: hideLabel.implicitWidth + 16
                implicitHeight: hideLabel.implicitHeight + 6
                radius: height / 2
                color: Qt.rgba(root.red.r, root.red.g, root.red.b, 0.15)
                Text {
                    id: hideLabel
                    anchors.centerIn: parent
                    text: Tr.t("agent.bypass.banner.hide", Tr.revision)
                    color: root.red
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
                MouseArea {
                    objectName: "bannerHide"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: banner.hide()
                }
            }
        }
    }
}
