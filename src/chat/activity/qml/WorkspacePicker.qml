import QtQuick
import QtQuick.Controls
import Halvern.Chat
import Halvern.Ui

// The project folder of a code-mode conversation: its name on a small menu button, with
// choose, reveal in the file browser and clear. The tooltip shows the whole path.
CapsuleMenuButton {
    id: root

    property ChatView view
    readonly property alias model: picker

    objectName: "workspacePicker"
    hoverEnabled: true
    Accessible.name: picker.labelText
    ToolTip.visible: hovered && !folderMenu.visible
    ToolTip.delay: 600
    ToolTip.text: picker.toolTip

    WorkspacePickerModel {
        id: picker
        view: root.view
        onChoosingChanged: if (choosing) chooser.make().open()
    }

    menu: folderMenu
    symbol: "folder"
    title: picker.hasFolder ? picker.folderName : Tr.t("workspace.none", Tr.revision)
    titleLabel.objectName: "workspaceName"
    titleElide: Text.ElideMiddle
    titleMaximumWidth: 220

    Menu {
        id: folderMenu
        objectName: "workspaceMenu"
        MenuItem {
            objectName: "workspaceChoose"
            text: Tr.t("workspace.choose", Tr.revision)
            onTriggered: picker.choosing = true
        }
        MenuItem {
            objectName: "workspaceReveal"
            visible: picker.hasFolder
            height: visible ? implicitHeight : 0
            text: Tr.t("workspace.reveal", Tr.revision)
            onTriggered: picker.revealFolder(picker.workspacePath)
        }
        MenuSeparator {
            visible: picker.hasFolder
            height: visible ? implicitHeight : 0
        }
        SymbolMenuItem {
            objectName: "workspaceClear"
            visible: picker.hasFolder
            height: visible ? implicitHeight : 0
            text: Tr.t("workspace.clear", Tr.revision)
            tint: Theme.destructive
            onTriggered: picker.clearFolder()
        }
    }

    // Made the first time a folder is chosen.
    FirstUseLoader {
        id: chooser
        file: Qt.resolvedUrl("WorkspaceFolderDialog.qml")
        properties: ({ picker: picker })
    }
}
