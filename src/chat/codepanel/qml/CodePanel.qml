import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// The code side panel: the folder card, then the to-do list, the changed files per turn and the
// shell commands, each in a section that collapses. Its state lives in MacCodePanel.
Rectangle {
    id: root

    property ChatView view
    readonly property alias model: codePanel

    objectName: "codePanel"
    color: Theme.background

    MacCodePanel {
        id: codePanel
        conversation: root.view ? root.view.conversation : null
        messages: root.view ? root.view.sortedMessages : []
        generatingMessageID: root.view ? root.view.generatingMessageID : ""
    }

    // One list for the whole panel: the folder card, the to-dos and the changes heading above
    // the rows, the commands below them. The rows are made only near the screen, so a turn of
    // a thousand files costs what its visible rows cost. Not inside a ScrollView: its resizing
    // while the list makes its header would have the list make that header a second time.
    ListView {
        id: panelList
        objectName: "panelList"
        anchors.fill: parent
        clip: true
        ScrollBar.vertical: ScrollBar {}
        readonly property real rowWidth: width - 28
        readonly property bool changesCollapsed: codePanel.collapsedSections.indexOf("changes") >= 0

        leftMargin: 14
        rightMargin: 14
        topMargin: 12
        bottomMargin: 12
        boundsBehavior: Flickable.StopAtBounds
        model: changesCollapsed ? null : codePanel.rows
        delegate: ChangeRow {
            width: panelList.rowWidth
            panel: codePanel
        }

        header: Column {
            width: panelList.rowWidth
            spacing: 18

            CodePanelHeader {
                width: parent.width
                panel: codePanel
                view: root.view
            }

            PanelSection {
                width: parent.width
                panel: codePanel
                name: "todos"
                symbol: "checklist"
                titleKey: "codePanel.todos"
                subtitle: { Tr.revision; return codePanel.todosSubtitle }

                Loader {
                    width: parent.width
                    sourceComponent: codePanel.todos.length === 0 ? todosEmpty : todosCard
                }
            }

            // The heading of the changes, whose rows are the list's own; the placeholder sits
            // where the rows would start (a positioner, as a section's layout kept its height).
            Column {
                width: parent.width

                PanelSection {
                    width: parent.width
                    panel: codePanel
                    name: "changes"
                    symbol: "doc.on.doc"
                    titleKey: "codePanel.changes"
                    subtitle: { Tr.revision; return codePanel.changesSubtitle }
                }
                PanelPlaceholder {
                    objectName: "changesPlaceholder"
                    visible: panelList.count === 0 && !panelList.changesCollapsed
                    width: parent.width
                    textKey: codePanel.changesPlaceholderKey
                }
            }
        }

        footer: Item {
            width: panelList.rowWidth
            implicitHeight: commandsSection.implicitHeight + 18
            height: implicitHeight

            PanelSection {
                id: commandsSection
                y: 18
                width: parent.width
                panel: codePanel
                name: "commands"
                symbol: "terminal"
                titleKey: "codePanel.commands"
                subtitle: codePanel.commandsSubtitle

                Loader {
                    width: parent.width
                    sourceComponent: codePanel.commandCount === 0 ? commandsEmpty : commandsCard
                }
            }
        }
    }

    Component {
        id: todosEmpty
        PanelPlaceholder { textKey: "codePanel.todos.empty" }
    }
    Component {
        id: todosCard
        PanelCard {
            objectName: "todoCard"
            implicitHeight: todoColumn.implicitHeight + 24
            ColumnLayout {
                id: todoColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 10
                TodoProgressHeader {
                    Layout.fillWidth: true
                    panel: codePanel
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Repeater {
                        model: codePanel.todos
                        TodoRow {
                            required property var modelData
                            Layout.fillWidth: true
                            content: modelData.content
                            status: modelData.status
                            isGenerating: codePanel.isGenerating
                        }
                    }
                }
            }
        }
    }
    Component {
        id: commandsEmpty
        PanelPlaceholder { textKey: "codePanel.commands.empty" }
    }
    Component {
        id: commandsCard
        PanelCard {
            objectName: "commandsCard"
            implicitHeight: commandColumn.implicitHeight + 8
            Column {
                id: commandColumn
                x: 4
                y: 4
                width: parent.width - 8
                Repeater {
                    model: codePanel.visibleCommands
                    Column {
                        required property var modelData
                        required property int index
                        width: commandColumn.width
                        Rectangle {
                            visible: index > 0
                            x: 34
                            width: parent.width - 34
                            height: 1
                            color: Theme.separator
                        }
                        CommandRow {
                            width: parent.width
                            height: implicitHeight
                            panel: codePanel
                            command: modelData
                        }
                    }
                }
                Rectangle {
                    visible: codePanel.showsCommandToggle
                    width: parent.width
                    height: 1
                    color: Theme.separator
                }
                AbstractButton {
                    objectName: "commandsToggle"
                    visible: codePanel.showsCommandToggle
                    width: parent.width
                    implicitHeight: toggleText.implicitHeight + 14
                    onClicked: codePanel.toggleAllCommands()
                    background: Item {}
                    contentItem: Text {
                        id: toggleText
                        text: { Tr.revision; return codePanel.commandToggleText }
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: Theme.accent
                        font.pixelSize: 11
                        font.weight: Font.Medium
                    }
                }
            }
        }
    }

    // The diff sheet of the file whose row was opened; closing it clears the target.
    Loader {
        id: sheetLoader
        active: codePanel.showingDiff
        sourceComponent: Component {
            FileDiffSheet {
                panel: codePanel
                target: codePanel.diffTarget
            }
        }
    }

    ConfirmationDialog {
        objectName: "panelUndoConfirmation"
        cancelName: "panelUndoCancel"
        actionName: "panelUndoConfirm"
        destructive: true
        title: { Tr.revision; return codePanel.undoTitle }
        message: { Tr.revision; return codePanel.undoMessage }
        actionText: Tr.t("workspace.undo.action", Tr.revision)
        shown: codePanel.confirmingUndo
        onConfirmed: codePanel.performUndo()
        onDismissed: codePanel.confirmingUndo = false
    }

    Dialog {
        id: failure
        objectName: "panelUndoFailure"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 460
        title: Tr.t("workspace.undo.failed", Tr.revision)
        readonly property bool shown: codePanel.showingUndoError
        onShownChanged: shown ? open() : close()
        onClosed: codePanel.showingUndoError = false
        Label {
            width: failure.availableWidth
            wrapMode: Text.Wrap
            color: Theme.secondaryText
            text: codePanel.undoError
        }
        footer: DialogButtonBox {
            Button {
                text: Tr.t("common.ok", Tr.revision)
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }
}
