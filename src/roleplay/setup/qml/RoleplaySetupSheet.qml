import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// The new-story form as a sheet over the window. It opens once made, loads the library on
// opening, and closes when the form is done (`finished`); the host then clears its request.
// Escape only closes an untouched form; with text or a running request it goes through Cancel,
// which asks before discarding.
Popup {
    id: sheet
    objectName: "storySetupSheet"
    required property RoleplaySetupView view
    signal created(string sessionID)
    signal finished()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 0
    width: parent ? Math.min(parent.width - 40, 620) : 620
    height: parent ? Math.min(parent.height - 40, 720) : 720
    closePolicy: Popup.NoAutoClose
    focus: true
    // The window behind the sheet is dimmed so the form stands clear of what it covers.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.25)
    }
    background: Rectangle {
        radius: 12
        color: Theme.background
        border.width: 1
        border.color: Theme.separator
    }

    Component.onCompleted: {
        open()
        view.runAppear()
    }
    onClosed: finished()

    Connections {
        target: sheet.view
        function onCreated(sessionID) { sheet.created(sessionID) }
        function onCloseRequested() { sheet.close() }
    }

    contentItem: RoleplaySetupForm {
        id: form
        view: sheet.view
        onDiscarded: sheet.close()
        focus: true
        Keys.onEscapePressed: {
            if (form.dismissable)
                sheet.close()
            else if (!sheet.view.isCreating)
                sheet.view.cancel()
        }
    }
}
