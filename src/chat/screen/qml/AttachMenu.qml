import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// The paperclip menu: a photo (for a model that reads images, or through the service's media
// upload) or any file.
AbstractButton {
    id: root

    property ChatView view
    property ComposerActions actions

    objectName: "attachMenu"
    implicitWidth: 28
    implicitHeight: 28
    // Reached with Tab; a click leaves the keyboard in the composer.
    focusPolicy: Qt.TabFocus
    Accessible.name: Tr.t("chat.attach.add", Tr.revision)

    FocusRing { radius: 8 }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            width: 16
            height: 16
            symbol: "paperclip"
            color: Theme.secondaryText
        }
    }
    onClicked: menuLoader.make().popup(root, 0, root.height)

    // Made at the first click.
    FirstUseLoader {
        id: menuLoader
        sourceComponent: Menu {
            MenuItem {
                text: Tr.t("chat.attach.photo", Tr.revision)
                visible: root.actions !== null && root.actions.showsPhotoItem
                height: visible ? implicitHeight : 0
                onTriggered: root.view.showingPhotoPicker = true
            }
            MenuItem {
                text: Tr.t("chat.attach.file", Tr.revision)
                onTriggered: root.view.showingFileImporter = true
            }
        }
    }
}
