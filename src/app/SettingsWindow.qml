import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.App
import Halvern.Settings
import Halvern.Account

// The settings window: a searchable sidebar of six panes in two groups beside the selected
// pane. The selection is "mac.settings.tab", followed live; a stored text that names no pane
// shows the general pane and stays as it is until the user picks a row.
Window {
    id: settingsWindow
    objectName: "settingsWindow"
    property MacSettingsModel model: MacSettingsModel {}
    // The detail's title: the selected pane's, in the display language.
    title: model.detailTitle
    width: 900
    height: 660
    minimumWidth: 820
    minimumHeight: 560
    color: Theme.background

    ThemePalette { target: settingsWindow }
    MacCommandShortcuts {}
    // A window of settings closes as a desktop's dialogs do (an open sheet takes Escape first).
    Shortcut {
        objectName: "closeSettingsShortcut"
        sequences: [StandardKey.Close, "Escape"]
        onActivated: settingsWindow.close()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            objectName: "settingsSidebar"
            Layout.preferredWidth: 220
            Layout.minimumWidth: 200
            Layout.maximumWidth: 260
            Layout.fillHeight: true
            spacing: 8

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 10
                implicitHeight: searchRow.implicitHeight + 12
                radius: 8
                color: Qt.rgba(Theme.separator.r, Theme.separator.g, Theme.separator.b, 0.6)
                RowLayout {
                    id: searchRow
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 6
                    Icon {
                        Layout.preferredWidth: 14
                        Layout.preferredHeight: 14
                        symbol: "magnifyingglass"
                        color: Theme.secondaryText
                    }
                    TextField {
                        id: searchField
                        objectName: "settingsSearch"
                        Layout.fillWidth: true
                        placeholderText: Tr.t("mac.settings.search", Tr.revision)
                        text: settingsWindow.model.query
                        onTextEdited: settingsWindow.model.query = text
                        background: null
                        leftPadding: 0
                        rightPadding: 0
                    }
                }
            }

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                clip: true
                Column {
                    id: paneList
                    objectName: "paneList"
                    width: parent.width
                    spacing: 2
                    // Position of the selected pane among the visible rows; -1 when it is hidden.
                    readonly property int currentIndex: {
                        const shown = []
                        for (const section of settingsWindow.model.sections)
                            for (const pane of section.panes)
                                shown.push(pane.pane)
                        return shown.indexOf(settingsWindow.model.selectedPane)
                    }
                    Label {
                        objectName: "settingsNoResults"
                        visible: settingsWindow.model.showsNoResults
                        width: paneList.width
                        topPadding: 16
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: Tr.t("mac.settings.noResults", Tr.revision)
                        color: Theme.secondaryText
                    }
                    Repeater {
                        model: settingsWindow.model.sections
                        delegate: Column {
                            id: section
                            required property var modelData
                            objectName: "section." + modelData.group
                            width: paneList.width
                            spacing: 2
                            Label {
                                objectName: "sectionHeader"
                                leftPadding: 16
                                topPadding: 8
                                bottomPadding: 2
                                text: section.modelData.header
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                                color: Theme.secondaryText
                            }
                            Repeater {
                                model: section.modelData.panes
                                delegate: ItemDelegate {
                                    id: paneRow
                                    required property var modelData
                                    objectName: "settingsPane_" + modelData.pane
                                    x: 8
                                    width: section.width - 16
                                    height: 30
                                    highlighted: modelData.pane === settingsWindow.model.selectedPane
                                    onClicked: settingsWindow.model.select(modelData.pane)
                                    contentItem: Label {
                                        leftPadding: 24
                                        verticalAlignment: Text.AlignVCenter
                                        text: paneRow.modelData.title
                                        color: Theme.text
                                        elide: Text.ElideRight
                                        Icon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 16
                                            height: 16
                                            symbol: paneRow.modelData.symbol
                                            color: paneRow.highlighted ? Theme.accent : Theme.secondaryText
                                        }
                                    }
                                    background: SidebarRowBackground {
                                        selected: paneRow.highlighted
                                        hovered: paneRow.hovered
                                    }
                                }
                            }
                        }
                    }
                }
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
            // Built afresh per pane and data space, so switching drops the old pane's state
            // (a page pushed on the general pane included).
            sourceComponent: {
                switch (settingsWindow.model.selectedPane) {
                case "account": return accountPane
                case "usage": return usagePane
                case "providers": return providersPane
                case "skills": return skillsPane
                case "mcp": return mcpPane
                default: return generalPane
                }
            }
        }
    }

    // Another data space: the panes list that space's records. The account page reads only the
    // shared account, and a sign-in or deletion on it switches the space: it stays, so its
    // notice ("synced", "deletion scheduled") is still seen.
    Connections {
        target: AppShell
        function onSpaceIDChanged() {
            if (settingsWindow.model.selectedPane === "account")
                return
            paneLoader.active = false
            paneLoader.active = true
        }
    }

    Component {
        id: generalPane
        MacGeneralSettings { model: settingsWindow.model.makeGeneralModel() }
    }
    Component {
        id: accountPane
        AccountView { objectName: "accountPane" }
    }
    Component {
        id: usagePane
        UsageView { objectName: "usagePane" }
    }
    Component {
        id: providersPane
        ProviderListView { model: settingsWindow.model.makeProviderListModel() }
    }
    Component {
        id: skillsPane
        SkillsSettingsPane { model: settingsWindow.model.makeSkillsModel() }
    }
    Component {
        id: mcpPane
        MCPSettingsPane { model: settingsWindow.model.makeMCPModel() }
    }
}
