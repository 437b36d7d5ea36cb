import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.App
import Halvern.Chat
import Halvern.Roleplay

// The main window's content: the sidebar beside the detail column, and the rename and delete
// alerts of the chat list.
Rectangle {
    id: root
    property MainWindowModel model: AppShell.makeMainWindowModel()
    // The window's chat font (the root view's); none gives the system font at 14.
    property ChatTypography chatTypography: null
    signal settingsRequested()
    color: Theme.background
    implicitWidth: 940
    implicitHeight: 620
    // What the window must leave this content: the sidebar as wide as it is, beside the least
    // width of the screen it shows.
    readonly property real minimumWidth: (sidebar.visible ? sidebar.width : 0) + detailColumn.minimumWidth

    // Only the focused main window offers its actions to the menu commands.
    readonly property bool windowActive: Window.active
    onWindowActiveChanged: model.setWindowActive(windowActive)
    Component.onCompleted: {
        model.appear()
        model.setWindowActive(windowActive)
    }

    Connections {
        target: root.model
        function onSettingsRequested() { root.settingsRequested() }
    }

    Shortcut {
        sequence: StandardKey.Find
        onActivated: {
            if (!root.model.sidebarVisible)
                root.model.toggleSidebar()
            sidebar.focusSearch()
        }
    }

    SplitView {
        id: split
        anchors.fill: parent
        orientation: Qt.Horizontal
        handle: Rectangle {
            implicitWidth: 1
            color: Theme.separator
        }

        MacSidebar {
            id: sidebar
            objectName: "sidebar"
            model: root.model
            visible: root.model.sidebarVisible
            // The user can drag the divider between these widths.
            SplitView.minimumWidth: 230
            SplitView.preferredWidth: 268
            SplitView.maximumWidth: 340
        }

        MacDetailColumn {
            id: detailColumn
            model: root.model
            // Nothing of it shows outside its pane: clipped, the pointer's hover (sent again
            // after every frame that changes an item, a mascot's frame too) passes its whole
            // tree by when the pointer is over the sidebar.
            clip: true
            SplitView.minimumWidth: detailColumn.minimumWidth
            chatTypography: root.chatTypography
            SplitView.fillWidth: true
        }
    }

    AbstractButton {
        objectName: "showSidebar"
        visible: !root.model.sidebarVisible
        x: 12
        y: 8
        width: 29
        height: 29
        Accessible.name: Tr.t("mac.sidebar.toggle", Tr.revision)
        FocusRing { radius: 8 }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                width: 16
                height: 16
                symbol: "sidebar.left"
                color: Theme.secondaryText
            }
        }
        onClicked: root.model.toggleSidebar()
    }

    // The sheets and alerts, made once the first frame shows: none is up at launch.
    Loader {
        anchors.fill: parent
        active: FirstFrame.passed
        sourceComponent: Item {
            // The story setup sheet, made anew for every request and shown while it is set.
            Repeater {
                objectName: "storySetupHost"
                model: root.model.roleplaySetupID.length > 0 ? [root.model.roleplaySetupID] : []
                delegate: Loader {
                    id: setupHost
                    required property string modelData
                    // Held here so the form's state lives exactly as long as its sheet.
                    readonly property var ownedView: root.model.makeStorySetupView()
                    Component.onCompleted: setSource("qrc:/qt/qml/Halvern/Roleplay/RoleplaySetupSheet.qml", { view: ownedView })
                    Connections {
                        target: setupHost.item
                        function onCreated(sessionID) { root.model.storyCreated(sessionID) }
                        function onFinished() { root.model.closeStorySetup() }
                    }
                }
            }

            // The new-character sheet of the menu's command, a fresh editor each time.
            Repeater {
                objectName: "newCharacterHost"
                model: root.model.showingNewCharacter ? 1 : 0
                delegate: Loader {
                    id: editorHost
                    readonly property var ownedView: RoleplayCharacterEditors.make("")
                    Component.onCompleted: setSource("qrc:/qt/qml/Halvern/Roleplay/RoleplayCharacterEditorSheet.qml", { view: ownedView })
                    Connections {
                        target: editorHost.item
                        function onFinished() { root.model.showingNewCharacter = false }
                    }
                }
            }

            // The alerts are made the first time they are asked for.
            FirstUseLoader {
                anchors.fill: parent
                when: root.model.renameTargetID.length > 0
                sourceComponent: ConfirmationDialog {
                    id: renameDialog
                    objectName: "renameDialog"
                    cancelName: "renameCancel"
                    actionName: "renameSave"
                    width: 360
                    // Open exactly while its target is set.
                    shown: root.model.renameTargetID.length > 0
                    title: Tr.t("chats.rename.title", Tr.revision)
                    actionText: Tr.t("common.save", Tr.revision)
                    // The field spans the dialog's content, never wider than the dialog.
                    TextField {
                        id: renameField
                        objectName: "renameField"
                        width: parent.width
                        placeholderText: Tr.t("chats.rename.placeholder", Tr.revision)
                        text: root.model.renameText
                        onTextEdited: root.model.renameText = text
                        // Return saves, as the card's action does; the card closes with its target.
                        onAccepted: root.model.commitRename()
                    }
                    // The keyboard goes to the field with the old title selected, so typing replaces it.
                    onOpened: {
                        renameField.forceActiveFocus()
                        renameField.selectAll()
                    }
                    onConfirmed: root.model.commitRename()
                    onDismissed: root.model.cancelRename()
                }
            }

            FirstUseLoader {
                anchors.fill: parent
                when: root.model.deleteCandidateID.length > 0
                sourceComponent: ConfirmationDialog {
                    objectName: "deleteDialog"
                    cancelName: "deleteChatCancel"
                    actionName: "deleteChatConfirm"
                    width: 360
                    destructive: true
                    // Open exactly while its target is set.
                    shown: root.model.deleteCandidateID.length > 0
                    title: Tr.t("chats.deleteOne.title", Tr.revision)
                    message: Tr.t("chats.deleteOne.message", Tr.revision)
                    actionText: Tr.t("common.delete", Tr.revision)
                    onConfirmed: root.model.confirmDelete()
                    onDismissed: root.model.cancelDelete()
                }
            }
        }
    }
}
