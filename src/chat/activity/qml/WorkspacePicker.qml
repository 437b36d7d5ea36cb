import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// The project folder of a code-mode conversation: its name on a small menu button, with
// choose, reveal in the file browser and clear. The tooltip shows the whole path.
AbstractButton {
    id: root

    property ChatView view
    readonly property alias model: picker

    objectName: "workspacePicker"
    hoverEnabled: true
    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Accessible.name: picker.labelText
    ToolTip.visible: hovered && !menu.visible
    ToolTip.delay: 600
    ToolTip.text: picker.toolTip

    WorkspacePickerModel {
        id: picker
        view: root.view
        onChoosingChanged: if (choosing) chooser.open()
    }

    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
    }

    contentItem: RowLayout {
        spacing: 5
        Icon {
            symbol: "folder"
            color: Theme.text
            Accessible.ignored: true
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
        }
        Label {
            objectName: "workspaceName"
            // A folder's name is shown as it is, never looked up or read as markup.
            text: picker.hasFolder ? picker.folderName : Tr.t("workspace.none", Tr.revision)
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 11
            font.weight: Font.DemiBold
            maximumLineCount: 1
            elide: Text.ElideMiddle
            Layout.maximumWidth: 220
        }
        Icon {
            symbol: "chevron.down"
            color: Theme.tertiaryText
            Accessible.ignored: true
            Layout.preferredWidth: 9
            Layout.preferredHeight: 9
        }
    }

    onClicked: menu.popup(root, 0, root.height)

    Menu {
        id: menu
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

    // One folder; a cancelled or failed choice changes nothing.
    FolderDialog {
        id: chooser
        objectName: "workspaceChooser"
        title: Tr.t("workspace.choose", Tr.revision)
        // The window the picker is shown in, also when it was placed there after creation.
        parentWindow: root.Window.window
        currentFolder: picker.startFolder
        onAccepted: picker.folderPicked(selectedFolder)
        onRejected: picker.choiceCancelled()
    }
}
