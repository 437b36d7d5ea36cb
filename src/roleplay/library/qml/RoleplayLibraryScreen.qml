import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// The character library: a sectioned, searchable, sortable list beside the selected character's
// page; loading, failure and empty states before it. The host starts stories (`startStory`); new
// and edited characters go through the character editor's sheet.
Rectangle {
    id: screen
    color: Theme.background
    objectName: "roleplayLibraryScreen"
    // The store to read; the app's own when left unset.
    property var store: null
    // The host's search text; while set the screen shows no search field of its own.
    property var externalSearch: undefined
    readonly property RoleplayLibraryView view: libraryView
    readonly property bool hasExternalSearch: externalSearch !== undefined && externalSearch !== null
    signal startStory(string roleID)
    // The character editor's sheet: shown while set, "" editing a new character.
    property var editorRoleID: null

    RoleplayLibraryView {
        id: libraryView
        store: screen.store
        usesExternalSearch: screen.hasExternalSearch
        externalSearch: screen.hasExternalSearch ? String(screen.externalSearch) : ""
        onStartStoryRequested: (id) => screen.startStory(id)
        onAddRequested: screen.editorRoleID = ""
        onEditRequested: (id) => screen.editorRoleID = id
    }
    Component.onCompleted: libraryView.appear()

    // The rows of every section, flattened for one list with section headers.
    readonly property var listRows: {
        const rows = []
        for (const section of libraryView.sections)
            for (const role of section.roles)
                rows.push(Object.assign({ section: section.id }, role))
        return rows
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Title, count and toolbar.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 8
            ColumnLayout {
                spacing: 0
                Label {
                    text: Tr.t("roleplay.library.title", Tr.revision)
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Label {
                    objectName: "libraryCount"
                    visible: libraryView.roleCount > 0
                    text: Tr.format("roleplay.library.count %lld", [libraryView.roleCount], Tr.revision)
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }
            }
            Item { Layout.fillWidth: true }
            TextField {
                objectName: "ownSearch"
                visible: !libraryView.usesExternalSearch
                Layout.preferredWidth: 200
                placeholderText: Tr.t("roleplay.library.search", Tr.revision)
                text: libraryView.ownSearchText
                onTextEdited: libraryView.ownSearchText = text
            }
            ToolButton {
                id: sortButton
                objectName: "sortMenuButton"
                ToolTip.visible: hovered
                ToolTip.text: Tr.t("roleplay.library.sort", Tr.revision)
                Accessible.name: Tr.t("roleplay.library.sort", Tr.revision)
                contentItem: Icon { symbol: "arrow.up.arrow.down"; color: Theme.text; implicitWidth: 16; implicitHeight: 16 }
                onClicked: sortMenu.popup(sortButton, 0, sortButton.height)
                Menu {
                    id: sortMenu
                    Repeater {
                        model: libraryView.sortOptions
                        delegate: MenuItem {
                            required property string modelData
                            objectName: "sort_" + modelData
                            checkable: true
                            checked: libraryView.sortOption === modelData
                            text: Tr.t(modelData === "name" ? "roleplay.library.sort.name" : "roleplay.library.sort.recent",
                                       Tr.revision)
                            onTriggered: libraryView.sortOption = modelData
                        }
                    }
                }
            }
            ToolButton {
                id: importButton
                objectName: "importMenuButton"
                ToolTip.visible: hovered
                ToolTip.text: Tr.t("roleplay.importExport.help", Tr.revision)
                Accessible.name: Tr.t("roleplay.import.title", Tr.revision)
                contentItem: Icon { symbol: "square.and.arrow.down"; color: Theme.text; implicitWidth: 16; implicitHeight: 16 }
                // The button itself imports; the menu beside it offers both.
                onClicked: libraryView.importRoles()
                onPressAndHold: importMenu.popup(importButton, 0, importButton.height)
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: importMenu.popup(importButton, 0, importButton.height)
                }
                Menu {
                    id: importMenu
                    SymbolMenuItem {
                        text: Tr.t("roleplay.import.title", Tr.revision)
                        symbol: "square.and.arrow.down"
                        onTriggered: libraryView.importRoles()
                    }
                    SymbolMenuItem {
                        objectName: "exportAllItem"
                        text: Tr.t("roleplay.export.all", Tr.revision)
                        symbol: "square.and.arrow.up"
                        enabled: libraryView.canExportAll
                        onTriggered: libraryView.exportAll()
                    }
                }
            }
            ToolButton {
                objectName: "addButton"
                ToolTip.visible: hovered
                ToolTip.text: Tr.t("roleplay.library.add", Tr.revision)
                Accessible.name: Tr.t("roleplay.library.add", Tr.revision)
                contentItem: Icon { symbol: "plus"; color: Theme.text; implicitWidth: 16; implicitHeight: 16 }
                onClicked: libraryView.add()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                objectName: "libraryLoading"
                anchors.centerIn: parent
                visible: libraryView.contentState === "loading"
                running: visible
                color: Theme.secondaryText
            }

            RoleplayUnavailableContent {
                objectName: "libraryLoadFailed"
                anchors.fill: parent
                visible: libraryView.contentState === "loadFailed"
                titleKey: "roleplay.library.loadFailed"
                symbol: "exclamationmark.triangle"
                description: libraryView.loadError
                ThemedButton {
                    objectName: "retryButton"
                    highlighted: true
                    text: Tr.t("roleplay.library.retry", Tr.revision)
                    onClicked: libraryView.reload()
                }
            }

            RoleplayUnavailableContent {
                objectName: "libraryEmpty"
                anchors.fill: parent
                visible: libraryView.contentState === "empty"
                titleKey: "roleplay.library.empty.title"
                description: Tr.t("roleplay.library.empty.desc", Tr.revision)
                ThemedButton {
                    objectName: "createFirstButton"
                    highlighted: true
                    text: Tr.t("roleplay.library.createFirst", Tr.revision)
                    onClicked: libraryView.add()
                }
                ThemedButton {
                    objectName: "emptyImportButton"
                    text: Tr.t("roleplay.import.title", Tr.revision)
                    onClicked: libraryView.importRoles()
                }
            }

            RowLayout {
                objectName: "librarySplit"
                anchors.fill: parent
                visible: libraryView.contentState === "list"
                spacing: 0

                ListView {
                    id: roleList
                    objectName: "roleList"
                    Layout.preferredWidth: 320
                    Layout.fillHeight: true
                    clip: true
                    focus: true
                    model: screen.listRows
                    ScrollBar.vertical: ScrollBar {}
                    Keys.onDeletePressed: libraryView.askDeleteSelected()
                    header: Item {
                        width: roleList.width
                        height: noMatch.visible ? noMatch.implicitHeight : 0
                        Label {
                            id: noMatch
                            objectName: "noMatch"
                            width: parent.width
                            visible: libraryView.hasNoMatch
                            padding: 14
                            wrapMode: Text.Wrap
                            text: visible ? Tr.format("roleplay.library.noMatch %@", [libraryView.searchText], Tr.revision) : ""
                            color: Theme.secondaryText
                        }
                    }
                    section.property: "section"
                    section.delegate: Label {
                        required property string section
                        width: roleList.width
                        leftPadding: 14
                        topPadding: 12
                        bottomPadding: 4
                        text: Tr.t(section, Tr.revision)
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                    delegate: RoleplayLibraryRow {
                        width: roleList.width
                        selected: modelData.id === libraryView.selectedID
                        onChosen: (id) => { libraryView.selectedID = id; roleList.forceActiveFocus() }
                        onStartStory: (id) => libraryView.startStory(id)
                        onEdit: (id) => libraryView.edit(id)
                        onExportOne: (id) => libraryView.exportOne(id)
                        onDeleteOne: (id) => libraryView.askDelete(id)
                    }
                }
                Rectangle {
                    Layout.fillHeight: true
                    implicitWidth: 1
                    color: Theme.separator
                }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumWidth: 380

                    // A fresh page for every selected character.
                    Repeater {
                        model: libraryView.showsDetail ? [libraryView.selectedID] : []
                        delegate: RoleplayCharacterDetailPage {
                            required property string modelData
                            anchors.fill: parent
                            roleID: modelData
                            store: screen.store
                            onStartStory: (id) => screen.startStory(id)
                        }
                    }
                    RoleplayUnavailableContent {
                        objectName: "selectPrompt"
                        anchors.fill: parent
                        visible: !libraryView.showsDetail
                        titleKey: "roleplay.library.select"
                        description: Tr.t("roleplay.library.select.message", Tr.revision)
                    }
                }
            }
        }
    }

    // The add and edit sheets, a fresh editor each time.
    Repeater {
        objectName: "libraryEditorHost"
        model: screen.editorRoleID !== null ? 1 : 0
        delegate: Item {
            objectName: "libraryEditor"
            RoleplayCharacterEditorSheet {
                readonly property var ownedView: libraryView.makeEditor(screen.editorRoleID)
                view: ownedView
                onFinished: screen.editorRoleID = null
            }
        }
    }

    RoleplayLibraryDeleteDialog {
        objectName: "libraryDeleteDialog"
        shown: libraryView.hasDeleteCandidate
        name: libraryView.deleteCandidateName
        onConfirmed: libraryView.confirmDelete()
        onCancelled: libraryView.cancelDelete()
    }

    NoticeDialog {
        objectName: "libraryErrorAlert"
        title: Tr.t("roleplay.library.deleteError", Tr.revision)
        shown: libraryView.errorMessage.length > 0
        text: libraryView.errorMessage
        onDismissed: libraryView.dismissError()
    }

    // The proposed name stays while the user moves between folders; a file that exists is
    // asked about before it is replaced.
    FilePicker {
        id: exporter
        objectName: "exportDialog"
        title: Tr.t("roleplay.export.one", Tr.revision)
        fileMode: FilePicker.SaveFile
        nameFilters: ["JSON (*.json)"]
        defaultSuffix: "json"
        onAccepted: {
            const chosen = selectedFile.toString()
            libraryView.finishExport(chosen.startsWith("file://") ? decodeURIComponent(chosen.substring(7)) : chosen)
        }
        onRejected: libraryView.finishExport("")
    }
    Connections {
        target: libraryView
        function onChanged() {
            if (libraryView.hasExportDocument && !exporter.opened) {
                // The proposed name, in a folder that exists.
                exporter.currentFolder = libraryView.exportFolder()
                exporter.selectedFile = libraryView.exportFileURL()
                exporter.open()
            }
        }
    }

    // The import sheet opens empty each time.
    Popup {
        id: importPopup
        objectName: "importPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(580, screen.width - 40)
        height: Math.min(680, screen.height - 40)
        modal: true
        padding: 0
        closePolicy: Popup.NoAutoClose
        visible: libraryView.showingImport
        onClosed: libraryView.showingImport = false
        background: Rectangle {
            radius: 12
            color: Theme.background
            border.width: 1
            border.color: Theme.separator
        }
        contentItem: Loader {
            active: importPopup.visible
            sourceComponent: RoleplayImportSheet {
                store: screen.store
                onClosed: libraryView.showingImport = false
            }
        }
    }
}
