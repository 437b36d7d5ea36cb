import QtQuick
import QtQuick.Layouts
import Halvern.Chat

// The code-mode pieces of the controls row: the project folder, then the permission mode.
// Present only while the chat mode is "code"; each entry into code mode creates them afresh,
// so their menus and alerts start closed.
Item {
    id: root

    property ChatView view
    readonly property bool codeMode: view !== null && view.macChatModeRaw === "code"

    objectName: "codeModeControls"
    visible: codeMode
    implicitWidth: loader.item ? loader.item.implicitWidth : 0
    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    Loader {
        id: loader
        active: root.codeMode
        sourceComponent: RowLayout {
            spacing: 8
            WorkspacePicker { view: root.view }
            PermissionModeMenu { view: root.view }
        }
    }
}
