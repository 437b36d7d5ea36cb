import QtQuick
import Halvern.Ui

// Binds the palette of `target` (a window) to the theme, so the plain controls and popups in it
// (labels, buttons, list rows, menus, dialogs) draw with the current appearance's colours, read
// whenever they draw and never fixed at creation.
QtObject {
    required property var target

    // Palette role, then the theme colour it follows.
    readonly property var roles: ({
        window: "background", windowText: "text", base: "background", alternateBase: "surface",
        text: "text", button: "surface", buttonText: "text", brightText: "background",
        highlight: "accent", light: "surface", midlight: "surface", mid: "separator",
        dark: "secondaryText", shadow: "tertiaryText", placeholderText: "tertiaryText",
        toolTipBase: "surface", toolTipText: "text", link: "accent", linkVisited: "accent"
    })

    Component.onCompleted: {
        for (const role in roles) {
            const colour = roles[role]
            target.palette[role] = Qt.binding(() => Theme[colour])
        }
        target.palette.highlightedText = "white"
    }
}
