import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Media

// Presents the detail screen of `item` as a sheet while it holds a record; `closed` tells the
// presenter to clear its selection.
Popup {
    id: sheet

    // A GeneratedMediaRecord, or null.
    property QtObject item: null

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 0
    width: parent ? Math.max(Math.min(parent.width - 40, 640), Math.min(520, parent.width)) : 640
    height: parent ? Math.max(Math.min(parent.height - 40, 720), Math.min(560, parent.height)) : 720
    closePolicy: Popup.CloseOnEscape
    background: Rectangle {
        radius: 12
        color: Theme.background
        border.width: 1
        border.color: Theme.separator
    }

    onItemChanged: item ? open() : close()
    Component.onCompleted: if (item) open()

    contentItem: Loader {
        active: sheet.opened || sheet.visible
        sourceComponent: MediaDetailView {
            item: sheet.item
            onDismissed: sheet.close()
        }
    }
}
