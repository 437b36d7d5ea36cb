import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// The editor's avatar: the round preview with its remove button and progress, the name with the
// temporary badge and status, and the photo, upload and generate tiles.
ColumnLayout {
    id: section
    required property RoleplayCharacterEditor view
    signal pickPhoto()
    signal uploadFile()

    spacing: 14

    Item {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        implicitWidth: 102
        implicitHeight: 102
        Repeater {
            // A new avatar value makes a new preview.
            model: [section.view.avatar]
            delegate: RoleplayAvatarView {
                required property string modelData
                objectName: "avatarPreview"
                x: 3
                y: 3
                size: 96
                name: section.view.name.length > 0 ? section.view.name : Tr.t("roleplay.editor.initial", Tr.revision)
                avatar: modelData
            }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 1.5
            radius: width / 2
            color: "transparent"
            border.width: 1.5
            border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
        }
        Rectangle {
            objectName: "avatarProgress"
            anchors.fill: parent
            anchors.margins: 3
            radius: width / 2
            visible: section.view.avatarStatusKey.length > 0
            color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.7)
            Spinner {
                anchors.centerIn: parent
                running: parent.visible
                color: Theme.secondaryText
            }
        }
        AbstractButton {
            objectName: "removeAvatarButton"
            visible: section.view.avatar.length > 0 && section.view.avatarStatusKey.length === 0
            x: parent.width - width + 2
            y: -2
            width: 24
            height: 24
            Accessible.name: Tr.t("roleplay.editor.removeAvatar", Tr.revision)
            ToolTip.text: Accessible.name
            ToolTip.visible: hovered
            onClicked: section.view.removeAvatar()
            background: Rectangle {
                radius: width / 2
                color: Theme.background
            }
            contentItem: Icon {
                symbol: "xmark.circle.fill"
                color: Theme.secondaryText
            }
        }
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 4
        Label {
            objectName: "avatarName"
            Layout.alignment: Qt.AlignHCenter
            text: section.view.name.length > 0 ? section.view.name : Tr.t("roleplay.editor.initial", Tr.revision)
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.text
        }
        RoleplayEditorBadge {
            Layout.alignment: Qt.AlignHCenter
            visible: section.view.isTemporary
            titleKey: "roleplay.library.temporary"
        }
        Label {
            objectName: "avatarStatus"
            Layout.alignment: Qt.AlignHCenter
            visible: section.view.avatarStatusKey.length > 0
            text: visible ? Tr.t(section.view.avatarStatusKey, Tr.revision) : ""
            font.pixelSize: 11
            color: Theme.secondaryText
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        spacing: 10
        enabled: !section.view.isLoadingAvatar
        RoleplayEditorActionTile {
            objectName: "photoTile"
            Layout.fillWidth: true
            titleKey: "roleplay.editor.tile.photos"
            systemImage: "photo.on.rectangle"
            tooltipKey: "roleplay.editor.pickPhoto"
            onClicked: section.pickPhoto()
        }
        RoleplayEditorActionTile {
            objectName: "uploadTile"
            Layout.fillWidth: true
            titleKey: "roleplay.editor.tile.upload"
            systemImage: "square.and.arrow.up"
            tooltipKey: "roleplay.editor.uploadFile"
            onClicked: section.uploadFile()
        }
        RoleplayEditorActionTile {
            objectName: "generateTile"
            Layout.fillWidth: true
            titleKey: "roleplay.editor.tile.generate"
            systemImage: "wand.and.stars"
            tooltipKey: section.view.generateTooltipKey
            enabled: section.view.canGenerateAvatar
            onClicked: section.view.runGenerateAvatar()
        }
    }
}
