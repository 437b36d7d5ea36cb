import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// One character: avatar, name and, when there is one, a one-line description.
RowLayout {
    id: label
    property string name
    property string description
    property string avatar
    property real avatarSize: 32

    spacing: 12

    RoleplayAvatarView {
        name: label.name
        avatar: label.avatar
        size: label.avatarSize
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label {
            objectName: "roleName"
            Layout.fillWidth: true
            text: label.name
            color: Theme.text
            elide: Text.ElideRight
        }
        Label {
            objectName: "roleDescription"
            Layout.fillWidth: true
            visible: label.description.length > 0
            text: label.description
            font.pixelSize: 11
            color: Theme.secondaryText
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
}
