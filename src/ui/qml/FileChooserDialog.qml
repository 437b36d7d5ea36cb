import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The app's own file chooser on its rounded card, for desktops without a dialog of their own:
// a path field (type a folder or a file and press Return), the folder's rows (Ctrl and Shift
// choose several files where the mode allows), Cancel and Open. Return takes Open, Escape
// cancels; Ctrl+L, "/" or "~" go to the path field. Choosing a folder, it lists folders and
// Open takes the one typed, selected or shown; a save over an existing file asks first.
ThemedDialog {
    id: dialog
    property alias mode: chooser.mode
    property alias folder: chooser.folder
    property alias nameFilters: chooser.nameFilters
    property alias defaultSuffix: chooser.defaultSuffix
    // The name a save proposes, in the path field after the folder.
    property alias proposedName: chooser.proposedName
    readonly property FileChooserModel chooser: chooser
    signal chose(var files)
    signal cancelled()

    property bool taken: false
    readonly property bool saving: chooser.mode === FileChooserModel.SaveFile
    readonly property bool choosingFolder: chooser.mode === FileChooserModel.OpenFolder
    // The path field holds a path of the user's own, which Open then takes.
    readonly property bool pathEdited: pathField.text !== chooser.shownPath

    objectName: "fileChooserDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(640, parent ? parent.width - 48 : 640)
    height: Math.min(480, parent ? parent.height - 48 : 480)
    closePolicy: Popup.CloseOnEscape
    onOpened: saving ? pathField.forceActiveFocus() : list.forceActiveFocus()
    onClosed: if (!taken) cancelled()

    function openSelection() { chooser.accept(pathField.text) }
    function typePath(start) {
        pathField.text = start
        pathField.forceActiveFocus()
    }

    FileChooserModel {
        id: chooser
        onChosen: files => {
            dialog.taken = true
            dialog.close()
            dialog.chose(files)
        }
        // A folder opened (or a file clicked in a save) leaves the field showing it. Read from
        // the model, which has changed already; a binding of this file may not have yet.
        onShownPathChanged: pathField.text = chooser.shownPath
    }

    Shortcut {
        sequence: "Ctrl+L"
        enabled: dialog.opened
        onActivated: {
            pathField.selectAll()
            pathField.forceActiveFocus()
        }
    }

    contentItem: ColumnLayout {
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            ThemedButton {
                objectName: "fileChooserUp"
                flat: true
                Accessible.name: Tr.t("fileChooser.up", Tr.revision)
                ToolTip.text: Accessible.name
                ToolTip.visible: hovered
                ToolTip.delay: 600
                contentItem: Icon {
                    symbol: "arrow.up"
                    color: Theme.text
                    implicitWidth: 16
                    implicitHeight: 16
                }
                onClicked: chooser.goUp()
            }
            TextField {
                id: pathField
                objectName: "fileChooserPath"
                Layout.fillWidth: true
                selectByMouse: true
                placeholderText: Tr.t("fileChooser.pathField", Tr.revision)
                Accessible.name: placeholderText
                text: chooser.shownPath
                onAccepted: dialog.openSelection()
                Keys.onDownPressed: list.forceActiveFocus()
            }
        }
        Label {
            objectName: "fileChooserError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: chooser.errorText
            color: Theme.destructive
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 10
            color: Theme.surface
            border.width: list.activeFocus ? 2 : 1
            border.color: list.activeFocus ? Theme.accent : Theme.separator

            ListView {
                id: list
                objectName: "fileChooserList"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                model: chooser
                currentIndex: chooser.currentRow
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Keys.onUpPressed: event => chooser.choose(Math.max(0, chooser.currentRow - 1), event.modifiers)
                Keys.onDownPressed: event => chooser.choose(Math.min(count - 1, chooser.currentRow + 1), event.modifiers)
                Keys.onSpacePressed: event => chooser.choose(Math.max(0, chooser.currentRow), event.modifiers)
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Home)
                        chooser.choose(0, event.modifiers)
                    else if (event.key === Qt.Key_End)
                        chooser.choose(count - 1, event.modifiers)
                    else if (event.key === Qt.Key_Backspace || (event.key === Qt.Key_Up && (event.modifiers & Qt.AltModifier)))
                        chooser.goUp()
                    else if (event.text === "/" || event.text === "~")
                        dialog.typePath(event.text)
                    else
                        return
                    event.accepted = true
                }

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string name
                    required property bool isFolder
                    required property bool selected
                    readonly property bool isCurrent: index === chooser.currentRow

                    objectName: "fileChooserRow"
                    width: ListView.view.width
                    height: 30
                    radius: 7
                    color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.38 : 0.22)
                         : rowMouse.containsMouse ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06) : "transparent"
                    // The row the keyboard is on, while the list has the focus.
                    border.width: isCurrent && list.activeFocus ? 1 : 0
                    border.color: Theme.accent
                    Accessible.role: Accessible.ListItem
                    Accessible.name: name
                    Accessible.selected: selected

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 8
                        Icon {
                            symbol: row.isFolder ? "folder.fill" : "doc"
                            color: row.isFolder ? Theme.accent : Theme.secondaryText
                            implicitWidth: 16
                            implicitHeight: 16
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.name
                            color: Theme.text
                            elide: Text.ElideMiddle
                            textFormat: Text.PlainText
                        }
                    }
                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: mouse => {
                            list.forceActiveFocus()
                            chooser.choose(row.index, mouse.modifiers)
                        }
                        onDoubleClicked: chooser.activate(row.index)
                    }
                }
            }
            Label {
                anchors.centerIn: parent
                visible: list.count === 0 && !chooser.loading && chooser.errorText.length === 0
                text: Tr.t(dialog.choosingFolder ? "fileChooser.noFolders" : "fileChooser.emptyFolder", Tr.revision)
                color: Theme.tertiaryText
            }
        }
    }

    // Desktop order: Cancel, then the action at the right, which Return takes.
    footer: Item {
        implicitHeight: buttons.implicitHeight + 20
        RowLayout {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.top: parent.top
            anchors.topMargin: 4
            spacing: 8
            ThemedButton {
                objectName: "fileChooserCancel"
                text: Tr.t("common.cancel", Tr.revision)
                onClicked: dialog.close()
            }
            ThemedButton {
                objectName: "fileChooserOpen"
                text: Tr.t(dialog.saving ? "common.save" : "fileChooser.open", Tr.revision)
                highlighted: true
                enabled: chooser.canAccept || dialog.pathEdited || dialog.saving
                onClicked: dialog.openSelection()
            }
        }
    }

    // A save onto a file that exists asks first; Cancel leaves the chooser open on it.
    ConfirmationDialog {
        objectName: "fileChooserReplace"
        shown: chooser.replaceName.length > 0
        title: Tr.format("fileChooser.replace.title %@", [chooser.replaceName], Tr.revision)
        message: Tr.format("fileChooser.replace.message %@", [chooser.replaceFolder], Tr.revision)
        actionText: Tr.t("fileChooser.replace", Tr.revision)
        cancelName: "fileChooserReplaceCancel"
        actionName: "fileChooserReplaceAction"
        onConfirmed: chooser.replaceExisting()
        onDismissed: chooser.keepExisting()
    }
}
