import QtQuick
import Halvern.App

// The keyboard shortcuts of the menu commands for the window this sits in; the main window and
// the settings window both carry one, so the shortcuts work from either. Quit has the desktop's
// usual Ctrl+Q (the menu's quit item shows it).
Item {
    id: shortcuts
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        onActivated: Qt.quit()
    }
    Repeater {
        model: MacCommands.shortcutItems
        delegate: Item {
            id: holder
            required property string modelData
            readonly property var entry: MacCommands.items[modelData] || ({})
            Shortcut {
                sequence: holder.entry.shortcut || ""
                enabled: holder.entry.enabled === true
                onActivated: MacCommands.trigger(holder.modelData)
            }
        }
    }
}
