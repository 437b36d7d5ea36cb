import QtQuick
import Halvern.Ui
import Halvern.Roleplay

// The responding character's avatar and three dots pulsing in a wave while its reply is
// being written.
Item {
    id: root

    property string name
    property string avatar
    property bool animating: false

    implicitWidth: 200
    implicitHeight: Math.max(28, dots.height)
    Accessible.role: Accessible.StaticText
    Accessible.name: Tr.t("roleplay.chat.typing", Tr.revision)

    Component.onCompleted: animating = true

    Row {
        spacing: 8
        RoleplayAvatarView {
            anchors.verticalCenter: parent.verticalCenter
            size: 28
            name: root.name
            avatar: root.avatar
            Accessible.ignored: true
        }
        Rectangle {
            id: dots
            anchors.verticalCenter: parent.verticalCenter
            width: dotRow.implicitWidth + 26
            height: dotRow.implicitHeight + 22
            radius: height / 2
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
            Accessible.ignored: true
            Row {
                id: dotRow
                anchors.centerIn: parent
                spacing: 4
                Repeater {
                    model: 3
                    delegate: Rectangle {
                        id: dot
                        required property int index
                        objectName: "dot" + index
                        width: 6
                        height: 6
                        radius: 3
                        color: Theme.secondaryText
                        opacity: 0.9
                        SequentialAnimation on opacity {
                            running: root.animating
                            loops: Animation.Infinite
                            PauseAnimation { duration: 200 * dot.index }
                            NumberAnimation { from: 0.9; to: 0.25; duration: 600; easing.type: Easing.InOutQuad }
                            NumberAnimation { from: 0.25; to: 0.9; duration: 600; easing.type: Easing.InOutQuad }
                        }
                    }
                }
            }
        }
    }
}
