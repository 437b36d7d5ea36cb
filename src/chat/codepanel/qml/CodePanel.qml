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

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: column.implicitHeight + 24
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: column
            width: scroller.availableWidth - 28
            x: 14
            y: 12
            spacing: 18

            CodePanelHeader {
                Layout.fillWidth: true
                panel: codePanel
                view: root.view
            }

            PanelSection {
                Layout.fillWidth: true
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

            PanelSection {
                Layout.fillWidth: true
                panel: codePanel
                name: "changes"
                symbol: "doc.on.doc"
                titleKey: "codePanel.changes"
                subtitle: { Tr.revision; return codePanel.changesSubtitle }

                Item {
                    width: parent.width
                    implicitHeight: codePanel.turns.length === 0 ? changesEmpty.implicitHeight : turnColumn.implicitHeight
                    height: implicitHeight
                    PanelPlaceholder {
                        id: changesEmpty
                        objectName: "changesPlaceholder"
                        visible: codePanel.turns.length === 0
                        width: parent.width
                        height: implicitHeight
                        textKey: codePanel.changesPlaceholderKey
                    }
                    Column {
                        id: turnColumn
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: codePanel.turns
                            TurnCard {
                                required property var modelData
                                width: turnColumn.width
                                height: implicitHeight
                                panel: codePanel
                                turn: modelData
                            }
                        }
                    }
                }
            }

            PanelSection {
                Layout.fillWidth: true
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

    Dialog {
        id: confirmation
        objectName: "panelUndoConfirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 420
        closePolicy: Popup.CloseOnEscape
        title: { Tr.revision; return codePanel.undoTitle }
        readonly property bool shown: codePanel.confirmingUndo
        onShownChanged: shown ? open() : close()
        onClosed: codePanel.confirmingUndo = false

        Label {
            width: confirmation.availableWidth
            wrapMode: Text.Wrap
            color: Theme.secondaryText
            text: { Tr.revision; return codePanel.undoMessage }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "panelUndoCancel"
                text: Tr.t("common.cancel", Tr.revision)
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "panelUndoConfirm"
                text: Tr.t("workspace.undo.action", Tr.revision)
                palette.buttonText: Theme.destructive
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: codePanel.performUndo()
            }
        }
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
