import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.App

// One menu item of the menu commands: title, state and shortcut text come from the commands;
// choosing it runs the command. The shortcut itself is a window shortcut (MacCommandShortcuts).
ShortcutMenuItem {
    id: item
    required property string command
    readonly property var entry: MacCommands.items[command] || ({})

    text: Tr.t(entry.titleKey || "", Tr.revision)
    shortcutText: entry.shortcut || ""
    enabled: entry.enabled === true
    checkable: entry.checkable === true
    checked: entry.checked === true
    onTriggered: {
        MacCommands.trigger(item.command)
        // A checkable item flips itself when chosen; the commands decide what is on.
        item.checked = Qt.binding(() => item.entry.checked === true)
    }
}
