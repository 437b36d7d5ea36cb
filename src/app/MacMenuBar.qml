import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.App

// The main window's menu bar: the application menu, File and View, filled from the menu commands.
MenuBar {
    id: bar
    objectName: "menuBar"
    signal settingsRequested()

    CommandMenu {
        objectName: "applicationMenu"
        title: Qt.application.displayName.length > 0 ? Qt.application.displayName : "HalvernAI"
        entries: Component {
            QtObject {
                property list<QtObject> items: [
                    CommandMenuItem { objectName: "menu.checkForUpdates"; command: "checkForUpdates" },
                    MenuSeparator {},
                    MenuItem {
                        objectName: "menu.settings"
                        text: Tr.t("settings.title", Tr.revision)
                        onTriggered: bar.settingsRequested()
                    },
                    CommandMenuItem { objectName: "menu.usage"; command: "usage" },
                    MenuSeparator {},
                    MenuItem {
                        objectName: "menu.quit"
                        text: Tr.t("menu.quit", Tr.revision)
                        onTriggered: Qt.quit()
                    }
                ]
            }
        }
    }
    CommandMenu {
        objectName: "fileMenu"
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
