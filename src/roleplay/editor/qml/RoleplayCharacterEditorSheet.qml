import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// The character editor as a sheet over the window, opened once made. It closes when the editor
// is done (`finished`); Escape closes only an untouched editor and otherwise asks first.
Popup {
    id: sheet
    objectName: "characterEditorSheet"
    required property RoleplayCharacterEditor view
    signal saved(string roleID)
    signal finished()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    width: parent ? Math.min(parent.width - 40, Math.max(520, 600)) : 600
    height: parent ? Math.min(parent.height - 40, 760) : 760
    closePolicy: Popup.NoAutoClose
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.25)
    }
    background: Rectangle {
        radius: 12
        color: Theme.background
        border.width: 1
        border.color: Theme.separator
    }

    Component.onCompleted: open()
    onClosed: finished()

    Connections {
        target: sheet.view
        function onSaved(roleID) { sheet.saved(roleID) }
        function onCloseRequested() { sheet.close() }
    }

    contentItem: RoleplayCharacterEditorForm {
        id: form
        view: sheet.view
        onDiscarded: sheet.close()
        Keys.onEscapePressed: {
            if (form.dismissable)
                sheet.close()
            else if (!sheet.view.isSaving)
                sheet.view.cancel()
        }
    }
}
