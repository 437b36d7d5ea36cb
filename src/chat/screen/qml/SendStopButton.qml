import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// The send button, or the stop button while the conversation's reply runs. Ctrl+. stops.
AbstractButton {
    id: root

    property ChatView view
    readonly property bool generating: view !== null && view.isGenerating
    readonly property bool canSend: view !== null && view.canSend

    objectName: generating ? "stopButton" : "sendButton"
    implicitWidth: 29
    implicitHeight: 29
    // Reached with Tab; a click leaves the keyboard in the composer.
    focusPolicy: Qt.TabFocus
    enabled: generating || canSend
    hoverEnabled: true
    Accessible.name: Tr.t(generating ? "chat.stop" : "chat.send", Tr.revision)

    background: Rectangle {
        radius: width / 2
        color: root.generating ? "#FF3B30" : Theme.accent
        opacity: root.generating || root.canSend ? 1 : 0.4
    }
    FocusRing { radius: width / 2 }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            width: root.generating ? 11 : 13
            height: width
            symbol: root.generating ? "stop.fill" : "arrow.up"
            color: "white"
        }
    }

    onClicked: {
        if (!view)
            return
        if (generating) {
            view.stop()
        } else {
            view.send()
            // The click took the focus; the next line is typed into the composer again.
            view.isComposerFocused = true
        }
    }

    Shortcut {
        sequence: "Ctrl+."
        // Only the shown composer's button; the hidden one would make the key ambiguous.
        enabled: root.generating && root.visible
        onActivated: root.view.stop()
    }
}
