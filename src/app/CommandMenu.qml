import QtQuick
import QtQuick.Controls

// A menu of the menu bar as wide as its widest item: the style's menus keep a fixed width, which
// cut titles such as "Hide Sidebar" short once the shortcut stood beside them.
Menu {
    id: menu

    // The entries, made the first time the menu opens: a component whose object lists them in
    // `items`. The menu bar is built with the window, and most of its menus are never opened.
    property Component entries: null
    property QtObject madeEntries: null
    onAboutToShow: makeEntries()
    function makeEntries() {
        if (madeEntries || !entries)
            return
        madeEntries = entries.createObject(menu)
        const items = madeEntries.items
        for (let i = 0; i < items.length; ++i)
            addItem(items[i])
    }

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
