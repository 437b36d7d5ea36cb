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

    ThemePalette { target: settingsWindow }

    // Filled by the settings screens; each entry: { pane, title, symbol }.
    property var panes: [
        { pane: "providers", title: Tr.t("mac.settings.providers", Tr.revision), symbol: "key.horizontal" }
    ]

    // The stored pane when this window has it, else its default; read again when the key changes.
    readonly property string shownPane: (AppShell.settingsTab, AppShell.shownSettingsPane(panes.map(p => p.pane)))

    RowLayout {
        anchors.fill: parent
        spacing: 0
        ListView {
            id: paneList
            objectName: "paneList"
            Layout.preferredWidth: 220
            Layout.fillHeight: true
            model: settingsWindow.panes
            currentIndex: settingsWindow.panes.findIndex(p => p.pane === settingsWindow.shownPane)
            delegate: ItemDelegate {
                id: paneRow
                required property var modelData
                objectName: "settingsPane_" + modelData.pane
                width: ListView.view.width
                text: modelData.title
                highlighted: ListView.isCurrentItem
                leftInset: 8
                rightInset: 8
                leftPadding: 18
                background: SidebarRowBackground {
                    selected: paneRow.highlighted
                    hovered: paneRow.hovered
                }
                contentItem: Label {
                    text: paneRow.text
                    color: Theme.text
                    elide: Text.ElideRight
                }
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
            sourceComponent: settingsWindow.shownPane === "providers" ? providersPane : null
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
