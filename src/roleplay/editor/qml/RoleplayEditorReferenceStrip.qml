import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// The character's reference pictures in a sideways strip: the stored ones, then those picked
// since the editor opened (marked as waiting for Save), then the two add tiles while fewer than
// ten are shown. Each picture's menu (right click) makes it the avatar or deletes it.
Flickable {
    id: strip
    required property RoleplayCharacterEditor view
    signal pickPhoto()
    signal uploadFile()

    implicitHeight: row.implicitHeight + 8
    contentWidth: row.implicitWidth
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Row {
        id: row
        y: 4
        spacing: 10

        Repeater {
            model: strip.view.storedReferenceIDs
            delegate: RoleplayReferenceThumbnail {
                required property string modelData
                objectName: "storedReference_" + modelData
                roleID: strip.view.roleID
                referenceID: modelData
                size: 76
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: storedMenu.popup()
                }
                TapHandler {
                    onLongPressed: storedMenu.popup()
                }
                Menu {
                    id: storedMenu
                    SymbolMenuItem {
                        text: Tr.t("roleplay.editor.useAsAvatar", Tr.revision)
                        symbol: "person.crop.circle"
                        onTriggered: strip.view.runUseReferenceAsAvatar(modelData)
                    }
                    SymbolMenuItem {
                        text: Tr.t("roleplay.editor.deleteReference", Tr.revision)
                        symbol: "trash"
                        tint: Theme.destructive
                        onTriggered: strip.view.removeReference(modelData)
                    }
                }
            }
        }

        Repeater {
            model: strip.view.pendingReferenceRows
            delegate: Item {
                required property var modelData
                objectName: "pendingReference"
                width: 76
                height: 76
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
                }
                Loader {
                    anchors.fill: parent
                    active: modelData.hasImage === true
                    sourceComponent: PictureItem {
                        image: modelData.image
                        fills: true
                        radius: 12
                    }
                }
                Rectangle {
                    x: parent.width - width - 4
                    y: 4
                    width: 18
                    height: 18
                    radius: 9
                    color: Theme.accent
                    Accessible.name: Tr.t("roleplay.editor.referencePending", Tr.revision)
                    Icon {
                        anchors.centerIn: parent
                        width: 12
                        height: 12
                        symbol: "arrow.up"
                        color: "white"
                    }
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: pendingMenu.popup()
                }
                TapHandler {
                    onLongPressed: pendingMenu.popup()
                }
                Menu {
                    id: pendingMenu
                    SymbolMenuItem {
                        text: Tr.t("roleplay.editor.useAsAvatar", Tr.revision)
                        symbol: "person.crop.circle"
                        onTriggered: strip.view.usePendingReferenceAsAvatar(modelData.id)
                    }
                    SymbolMenuItem {
                        text: Tr.t("roleplay.editor.deleteReference", Tr.revision)
                        symbol: "trash"
                        tint: Theme.destructive
                        onTriggered: strip.view.removePendingReference(modelData.id)
                    }
                }
            }
        }

        RoleplayEditorAddTile {
            objectName: "addReferencePhoto"
            visible: strip.view.canAddReference
            titleKey: "roleplay.editor.tile.photos"
            systemImage: "photo.badge.plus"
            tooltipKey: "roleplay.editor.addReferencePhoto"
            onClicked: strip.pickPhoto()
        }
        RoleplayEditorAddTile {
            objectName: "addReferenceFile"
            visible: strip.view.canAddReference
            titleKey: "roleplay.editor.tile.upload"
            systemImage: "square.and.arrow.up"
            tooltipKey: "roleplay.editor.addReferenceFile"
            onClicked: strip.uploadFile()
        }
    }
}
