import QtQuick
import QtQuick.Controls

// A menu of the menu bar as wide as its widest item: the style's menus keep a fixed width, which
// cut titles such as "Hide Sidebar" short once the shortcut stood beside them.
Menu {
    id: menu
    width: {
        let widest = implicitWidth
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth + leftPadding + rightPadding)
        }
        return widest
    }
}
