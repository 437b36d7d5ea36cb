import QtQuick
import Halvern.Chat

// The code-mode pieces of the controls row: the project folder, then the permission mode.
// Present only while the chat mode is "code"; each entry into code mode creates them afresh,
// so their menus and alerts start closed. Given less width than the pair needs, the mode wraps
// under the folder, and a chip wider than the width is shortened.
Item {
    id: root

    property ChatView view
    readonly property bool codeMode: view !== null && view.macChatModeRaw === "code"

    objectName: "codeModeControls"
    visible: codeMode
    implicitWidth: loader.item ? loader.item.naturalWidth : 0
    implicitHeight: loader.item ? loader.item.height : 0

    Loader {
        id: loader
        active: root.codeMode
        sourceComponent: Flow {
            id: pair
            spacing: 8
            width: root.width
            // Both on one line.
            readonly property real naturalWidth: picker.implicitWidth + spacing + mode.implicitWidth
            WorkspacePicker {
                id: picker
                view: root.view
                width: Math.min(implicitWidth, pair.width)
            }
            PermissionModeMenu {
                id: mode
                view: root.view
                width: Math.min(implicitWidth, pair.width)
            }
        }
    }
}
