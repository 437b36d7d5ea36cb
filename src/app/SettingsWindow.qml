import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.App
import Halvern.Settings

// The settings window: a pane list beside the pane content, opened on the pane stored under
// "mac.settings.tab". The panes join with their own screens.
Window {
    id: settingsWindow
    objectName: "settingsWindow"
    title: Tr.t("settings.title", Tr.revision)
    width: 900
    height: 660
    minimumWidth: 820
    minimumHeight: 560
    color: Theme.background

    // Filled by the settings screens; each entry: { pane, title, symbol }.
    property var panes: [
        { pane: "providers", title: Tr.t("mac.settings.providers", Tr.revision), symbol: "key.horizontal" }
    ]

    RowLayout {
        anchors.fill: parent
        spacing: 0
        ListView {
            id: paneList
            Layout.preferredWidth: 220
            Layout.fillHeight: true
            model: settingsWindow.panes
            currentIndex: settingsWindow.panes.findIndex(p => p.pane === AppShell.settingsTab)
            delegate: ItemDelegate {
                required property var modelData
                width: ListView.view.width
                text: modelData.title
                highlighted: ListView.isCurrentItem
                onClicked: AppShell.settingsTab = modelData.pane
            }
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.separator
        }
        Loader {
            id: paneLoader
            objectName: "paneContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Built afresh per pane and data space, so switching drops the old pane's state.
            sourceComponent: AppShell.settingsTab === "providers" ? providersPane : null
        }
    }

    // Another data space: the pane lists that space's records.
    Connections {
        target: AppShell
        function onSpaceIDChanged() {
            paneLoader.active = false
            paneLoader.active = true
        }
    }

    Component {
        id: providersPane
        ProviderListView {
            model: AppShell.makeProviderListModel()
        }
    }
}
