import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.App

// The main window. Its content is rebuilt from scratch whenever the data space changes, so no
// view state of one space ever shows on another.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "HalvernAI"
    width: 1220
    height: 800
    // Grows while the content needs more (the code panel beside a chat) and the window with it,
    // but never past the screen's available area.
    minimumWidth: Math.min(Math.max(940, content.item ? Math.ceil(content.item.minimumWidth) : 0), roomOnScreen.width)
    minimumHeight: Math.min(620, roomOnScreen.height)
    readonly property size roomOnScreen: frameKeeper.availableSize.width > 0 ? frameKeeper.availableSize : Qt.size(100000, 100000)
    visible: true
    color: Theme.background
    locale: AppShell.localeName.length > 0 ? Qt.locale(AppShell.localeName) : Qt.locale()

    menuBar: MacMenuBar {
        onSettingsRequested: window.showSettings()
    }

    // Made once the first frame shows: no key is pressed before it.
    Loader {
        active: FirstFrame.passed
        sourceComponent: MacCommandShortcuts {}
    }

    // The frame of the last run comes back, fitted onto the screen.
    WindowFrameKeeper {
        id: frameKeeper
        window: window
    }

    // The commands ask for a main window (none had focus) or for the settings window.
    Connections {
        target: MacCommands
        function onOpenMainWindowRequested() {
            window.show()
            window.raise()
            window.requestActivate()
        }
        function onOpenSettingsRequested() { window.showSettings() }
    }

    ThemePalette { target: window }

    Loader {
        id: content
        anchors.fill: parent
        // The store opens off the main thread at launch: the content follows once it is open.
        sourceComponent: AppShell.storeReady ? rootComponent : null
        property string spaceID: AppShell.spaceID
        onSpaceIDChanged: {
            active = false
            active = true
            AppShell.resumeCurrentSpaceMediaJobs()
        }
        Component.onCompleted: AppShell.resumeCurrentSpaceMediaJobs()
        // What the first frame does not show is made once this content is on screen.
        onLoaded: FirstFrame.passAfterNextFrame(window)
    }

    Component {
        id: rootComponent
        RootView {
            model: AppShell.makeRootModel()
            onSettingsRequested: window.showSettings()
        }
    }

    // Named by its file, so its screens are read only when the window is first opened, not
    // before the main window's first frame.
    Loader {
        id: settings
        active: false
        source: "SettingsWindow.qml"
    }
    Connections {
        target: settings.item
        function onClosing() { settings.active = false }
    }

    function showSettings() {
        const firstShow = !settings.active
        settings.active = true
        // A new settings window opens centred on this one, not where the desktop drops it.
        if (firstShow) {
            settings.item.x = window.x + Math.round((window.width - settings.item.width) / 2)
            settings.item.y = window.y + Math.round((window.height - settings.item.height) / 2)
        }
        settings.item.show()
        settings.item.raise()
        settings.item.requestActivate()
    }

    Shortcut {
        sequences: [StandardKey.Preferences, "Ctrl+,"]
        onActivated: window.showSettings()
    }
}
