import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.App

// The main window's menu bar: the application menu, File and View, filled from the menu commands.
MenuBar {
    id: bar
    objectName: "menuBar"
    signal settingsRequested()

    // A menu closed by Escape or a pick leaves no title of the bar lit.
    function menuClosed() {
        Qt.callLater(() => {
            for (let i = 0; i < bar.count; ++i) {
                const item = bar.itemAt(i)
                if (item && item.menu && !item.menu.visible)
                    item.highlighted = false
            }
        })
    }


    CommandMenu {
        objectName: "applicationMenu"
        onClosed: bar.menuClosed()
        title: Qt.application.displayName.length > 0 ? Qt.application.displayName : "HalvernAI"
        entries: Component {
            QtObject {
                property list<QtObject> items: [
                    // Shown only where the program can update itself; a build without an
                    // updater has nothing to offer here.
                    CommandMenuItem {
                        objectName: "menu.checkForUpdates"
                        command: "checkForUpdates"
                        visible: enabled
                        height: visible ? implicitHeight : 0
                    },
                    MenuSeparator {
                        visible: MacCommands.items["checkForUpdates"] !== undefined && MacCommands.items["checkForUpdates"].enabled === true
                        height: visible ? implicitHeight : 0
                    },
                    MenuItem {
                        objectName: "menu.settings"
                        text: Tr.t("settings.title", Tr.revision)
                        onTriggered: bar.settingsRequested()
                    },
                    CommandMenuItem { objectName: "menu.usage"; command: "usage" },
                    MenuSeparator {},
                    ShortcutMenuItem {
                        objectName: "menu.quit"
                        text: Tr.t("menu.quit", Tr.revision)
                        shortcutText: "Ctrl+Q"
                        onTriggered: Qt.quit()
                    }
                ]
            }
        }
    }
    CommandMenu {
        objectName: "fileMenu"
        onClosed: bar.menuClosed()
        title: Tr.t("menu.file", Tr.revision)
        entries: Component {
            QtObject {
                property list<QtObject> items: [
                    CommandMenuItem { objectName: "menu.newItem"; command: "newItem" },
                    CommandMenuItem { objectName: "menu.newGroup"; command: "newGroup" },
                    CommandMenuItem { objectName: "menu.newCharacter"; command: "newCharacter" },
                    MenuSeparator {},
                    CommandMenuItem { objectName: "menu.importRoles"; command: "importRoles" },
                    CommandMenuItem { objectName: "menu.exportAll"; command: "exportAll" }
                ]
            }
        }
    }
    CommandMenu {
        objectName: "viewMenu"
        onClosed: bar.menuClosed()
        title: Tr.t("menu.view", Tr.revision)
        entries: Component {
            QtObject {
                property list<QtObject> items: [
                    CommandMenuItem { objectName: "menu.sidebar"; command: "sidebar" },
                    MenuSeparator {},
                    CommandMenuItem { objectName: "menu.mode.chat"; command: "mode.chat" },
                    CommandMenuItem { objectName: "menu.mode.code"; command: "mode.code" },
                    CommandMenuItem { objectName: "menu.mode.roleplay"; command: "mode.roleplay" },
                    MenuSeparator {},
                    CommandMenuItem { objectName: "menu.images"; command: "images" },
                    CommandMenuItem { objectName: "menu.videos"; command: "videos" },
                    CommandMenuItem { objectName: "menu.library"; command: "library" },
                    MenuSeparator {},
                    CommandMenuItem { objectName: "menu.codePanel"; command: "codePanel" }
                ]
            }
        }
    }
}
