import QtQuick
import QtQuick.Controls
import Halvern.Ui

// One sheet of the story screen over the window: open while `shown`, its content made anew each
// time it opens, closed by the content's own `closed` or by Escape while `dismissable`.
Popup {
    id: sheet
    property bool shown: false
    property Component content: null
    // Escape may close it; a sheet with unsaved work says no.
    property bool dismissable: true
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 0
    width: parent ? Math.min(620, parent.width - 40) : 620
    height: parent ? Math.min(680, parent.height - 40) : 680
    visible: shown
    closePolicy: dismissable ? Popup.CloseOnEscape : Popup.NoAutoClose
    onClosed: dismissed()
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.25)
    }
    background: Rectangle {
        radius: 12
        color: Theme.background
        border.width: 1
        border.color: Theme.separator
    }
    contentItem: Loader {
        id: loader
        active: sheet.shown
        sourceComponent: sheet.content
    }
    readonly property Item loaded: loader.item
}
