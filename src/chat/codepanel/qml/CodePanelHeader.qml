import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// The folder card at the top of the panel: the project folder (or a picker when none is set),
// what the agent is doing, and reveal, terminal and refresh.
PanelCard {
    id: card

    property MacCodePanel panel
    property ChatView view

    implicitHeight: column.implicitHeight + 24

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Rectangle {
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                radius: 8
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                Icon {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    symbol: "folder.fill"
                    color: Theme.accent
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "workspaceTitle"
                    Layout.fillWidth: true
                    text: card.panel.hasWorkspace ? card.panel.workspaceName
                                                  : Tr.t("codePanel.workspace.missing", Tr.revision)
                    color: Theme.text
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    id: pathLine
                    objectName: "workspacePathLine"
                    Layout.fillWidth: true
                    text: card.panel.hasWorkspace ? card.panel.workspaceShownPath
                                                  : Tr.t("codePanel.workspace.hint", Tr.revision)
                    color: Theme.secondaryText
                    font.pixelSize: 11
                    elide: card.panel.hasWorkspace ? Text.ElideMiddle : Text.ElideNone
                    wrapMode: card.panel.hasWorkspace ? Text.NoWrap : Text.Wrap
                    maximumLineCount: card.panel.hasWorkspace ? 1 : 100
                    HoverHandler { id: pathHover }
                    ToolTip.visible: card.panel.hasWorkspace && pathHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: card.panel.workspacePath
                }
            }
        }

        // The badge beside the buttons while both fit, above them in a narrow panel (a scale
        // factor of 2 on a small screen narrows it under 280): a row of fixed-size parts would
        // otherwise run past the panel's edge.
        GridLayout {
            Layout.fillWidth: true
            columns: column.width >= badge.implicitWidth + columnSpacing + buttons.implicitWidth ? 2 : 1
            columnSpacing: 6
            rowSpacing: 8

            // The badge: waiting for an answer, working, or idle.
            Rectangle {
                id: badge
                objectName: "statusBadge"
                readonly property color tint: card.panel.statusKind === "waiting" ? "#FF9500"
                                            : card.panel.statusKind === "running" ? Theme.accent : Theme.secondaryText
                implicitWidth: badgeRow.implicitWidth + 16
                implicitHeight: badgeRow.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 5
                    Spinner {
                        visible: card.panel.statusKind === "running"
                        running: visible
                        width: 10
                        height: 10
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.secondaryText
                    }
                    Icon {
                        visible: card.panel.statusKind !== "running"
                        width: 10
                        height: 10
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: card.panel.statusKind === "waiting" ? "hand.raised.fill" : "moon.zzz.fill"
                        color: badge.tint
                    }
                    Text {
                        objectName: "statusText"
                        text: { Tr.revision; return card.panel.statusText }
                        color: badge.tint
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                    }
                }
            }
            RowLayout {
                id: buttons
                Layout.fillWidth: true
                spacing: 6
                Item { Layout.fillWidth: true }
                HeaderButton {
                    objectName: "revealWorkspace"
                    visible: card.panel.hasWorkspace
                    symbol: "folder"
                    helpKey: "workspace.reveal"
                    onClicked: card.panel.revealWorkspace()
                }
                HeaderButton {
                    objectName: "openTerminal"
                    visible: card.panel.hasWorkspace
                    symbol: "terminal"
                    helpKey: "codePanel.openTerminal"
                    onClicked: card.panel.openInTerminal()
                }
                WorkspacePicker {
                    visible: !card.panel.hasWorkspace
                    view: card.view
                }
                HeaderButton {
                    objectName: "refreshPanel"
                    symbol: "arrow.clockwise"
                    helpKey: "codePanel.refresh"
                    enabled: !card.panel.isLoading
                    onClicked: card.panel.reload()
                }
            }
        }
    }
}
