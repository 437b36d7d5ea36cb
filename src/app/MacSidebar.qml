import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.App
import Halvern.Roleplay

// The sidebar column: toolbar, brand header, search field, the list of the current mode and
// the account bar.
Rectangle {
    id: sidebar
    required property MainWindowModel model
    color: Theme.surface

    function focusSearch() {
        searchField.forceActiveFocus()
    }

    Column {
        id: top
        width: parent.width
        spacing: 10
        topPadding: 8
        bottomPadding: 6

        Row {
            x: 12
            width: parent.width - 24
            height: 29
            AbstractButton {
                objectName: "sidebarToggle"
                width: 29
                height: 29
                Accessible.name: Tr.t("mac.sidebar.toggle", Tr.revision)
                ToolTip.visible: hovered
                ToolTip.text: Tr.t("mac.sidebar.toggle", Tr.revision)
                FocusRing { radius: 8 }
                contentItem: Item {
                    Icon {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        symbol: "sidebar.left"
                        color: Theme.secondaryText
                    }
                }
                onClicked: sidebar.model.toggleSidebar()
            }
            Item {
                width: parent.width - 29 - modeSwitch.width
                height: 1
            }
            MacModeSwitch {
                id: modeSwitch
                objectName: "modeSwitch"
                mode: sidebar.model.chatMode
                onChosen: mode => sidebar.model.chatMode = mode
            }
        }

        Row {
            x: 16
            width: parent.width - 32
            spacing: 9
            Accessible.role: Accessible.StaticText
            Accessible.name: Tr.t("DazirodAv", Tr.revision)
            BrandLogo {
                width: 30
                height: 30
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: Tr.t("DazirodAv", Tr.revision)
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.text
            }
        }

        Rectangle {
            x: 12
            width: parent.width - 24
            height: 32
            radius: 8
            color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.12)
            Icon {
                id: glass
                x: 9
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                symbol: "magnifyingglass"
                color: Theme.secondaryText
            }
            TextField {
                id: searchField
                objectName: "searchField"
                anchors.left: glass.right
                anchors.leftMargin: 6
                anchors.right: clearButton.visible ? clearButton.left : parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                background: null
                placeholderText: Tr.t(sidebar.model.searchPlaceholderKey, Tr.revision)
                text: sidebar.model.searchText
                onTextEdited: sidebar.model.searchText = text
                Keys.onEscapePressed: event => {
                    event.accepted = sidebar.model.searchText.length > 0
                    sidebar.model.clearSearch()
                }
            }
            AbstractButton {
                id: clearButton
                objectName: "clearSearch"
                visible: sidebar.model.searchText.length > 0
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                Accessible.name: Tr.t("common.clear", Tr.revision)
                FocusRing { radius: 10 }
                contentItem: Icon {
                    symbol: "xmark.circle.fill"
                    color: Theme.secondaryText
                }
                onClicked: sidebar.model.clearSearch()
            }
        }
    }

    ListView {
        id: list
        objectName: "conversationList"
        anchors.top: top.bottom
        anchors.bottom: accountBar.top
        width: parent.width
        clip: true
        visible: sidebar.model.chatMode !== "roleplay"
        model: sidebar.model.conversations
        // Rows below the view (each reads its preview from the store) are made for scrolling
        // after the frame that first shows the list, not before it.
        cacheBuffer: listShown.passed ? 320 : 0
        NextFrameLatch {
            id: listShown
            window: list.Window.window
            armed: list.count > 0
        }
        section.property: "groupKey"
        section.delegate: Text {
            required property string section
            leftPadding: 16
            topPadding: 10
            bottomPadding: 4
            text: Tr.t(section, Tr.revision)
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
        header: Column {
            width: ListView.view.width
            MacSidebarRow {
                objectName: "newChatButton"
                width: parent.width
                titleKey: "mac.newChat"
                systemImage: "square.and.pencil"
                onClicked: sidebar.model.newConversation()
            }
            Text {
                visible: sidebar.model.chatMode === "chat"
                leftPadding: 16
                topPadding: 10
                bottomPadding: 4
                text: Tr.t("mac.section.create", Tr.revision)
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.secondaryText
            }
            Repeater {
                model: sidebar.model.chatMode === "chat" ? [
                    { key: "tab.images", symbol: "photo", kind: "image" },
                    { key: "tab.videos", symbol: "video", kind: "video" },
                    { key: "tab.library", symbol: "square.grid.2x2", kind: "library" }
                ] : []
                delegate: MacSidebarRow {
                    required property var modelData
                    width: parent.width
                    titleKey: modelData.key
                    systemImage: modelData.symbol
                    selected: sidebar.model.selectionKind === modelData.kind
                    onClicked: sidebar.model.navigateTo(modelData.kind)
                }
            }
        }
        delegate: MacConversationRow {
            objectName: "conversationRow"
            required property string conversationID
            // The row's own title and preview are set from the model's roles; declaring them
            // again here would shadow the row's properties and leave its labels empty.
            required property var model
            title: model.title
            preview: model.preview
            width: ListView.view.width
            selected: sidebar.model.selectedConversationID === conversationID
            onClicked: sidebar.model.selectConversation(conversationID)
            onMenuRequested: rowMenu.openFor(conversationID)
        }
        Keys.onDeletePressed: sidebar.model.deleteSelectedItem()
    }

    // The one context menu of the chat list's rows, made at the first right click: it renames
    // or deletes the conversation it was last opened for.
    FirstUseLoader {
        id: rowMenu
        property string conversationID
        function openFor(id) {
            conversationID = id
            make().popup()
        }
        sourceComponent: Menu {
            objectName: "conversationMenu"
            MenuItem {
                objectName: "renameItem"
                text: Tr.t("chats.rename.action", Tr.revision)
                onTriggered: sidebar.model.beginRename(rowMenu.conversationID)
            }
            MenuSeparator {}
            MenuItem {
                objectName: "deleteItem"
                text: Tr.t("common.delete", Tr.revision)
                onTriggered: sidebar.model.beginDelete(rowMenu.conversationID)
            }
        }
    }

    // Roleplay mode, signed in: new story, new group and the character library, then the
    // stories under their date headings, and a failed first load with its retry.
    ListView {
        id: storyList
        objectName: "storyList"
        anchors.top: top.bottom
        anchors.bottom: accountBar.top
        width: parent.width
        clip: true
        visible: sidebar.model.chatMode === "roleplay" && sidebar.model.signedIn
        model: visible ? sidebar.model.storyList : null
        // Made while roleplay mode shows: a chat launch never builds it.
        header: visible ? storyListHeader : null
        section.property: "groupKey"
        section.delegate: Text {
            required property string section
            leftPadding: 16
            topPadding: 10
            bottomPadding: 4
            text: Tr.t(section, Tr.revision)
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
        delegate: RoleplayStoryRow {
            required property var model
            objectName: "storyRow-" + model.storyID
            width: ListView.view.width
            storyID: model.storyID
            title: model.title
            names: model.names
            avatarName: model.avatarName
            avatar: model.avatar
            hasAvatar: model.hasAvatar
            storyMode: model.storyMode
            selected: sidebar.model.selectedStoryID === model.storyID && sidebar.model.selectionKind === "story"
            onClicked: sidebar.model.selectStory(storyID)
            onRenameRequested: sidebar.model.storyList.beginRename(storyID)
            onDeleteRequested: sidebar.model.storyList.beginDelete(storyID)
        }
    }
    Component {
        id: storyListHeader
        Column {
            width: ListView.view.width
            MacSidebarRow {
                objectName: "newStoryButton"
                width: parent.width
                titleKey: "roleplay.new.story"
                systemImage: "square.and.pencil"
                onClicked: sidebar.model.requestStorySetup(true)
            }
            MacSidebarRow {
                objectName: "newGroupButton"
                width: parent.width
                titleKey: "roleplay.new.group"
                systemImage: "person.2"
                onClicked: sidebar.model.requestStorySetup(false)
            }
            MacSidebarRow {
                objectName: "roleplayLibraryRow"
                width: parent.width
                titleKey: "roleplay.library.title"
                systemImage: "theatermasks"
                selected: sidebar.model.selectionKind === "roleplayLibrary"
                onClicked: sidebar.model.navigateTo("roleplayLibrary")
            }
            Column {
                objectName: "storyLoadError"
                visible: sidebar.model.storyLoadError.length > 0
                width: parent.width
                leftPadding: 16
                rightPadding: 16
                topPadding: 10
                spacing: 6
                Row {
                    spacing: 6
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 13
                        height: 13
                        symbol: "wifi.exclamationmark"
                        color: Theme.secondaryText
                    }
                    Label {
                        width: storyList.width - 32 - 19
                        wrapMode: Text.Wrap
                        text: sidebar.model.storyLoadError
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.secondaryText
                    }
                }
                ThemedButton {
                    objectName: "retryStories"
                    text: Tr.t("roleplay.retry", Tr.revision)
                    onClicked: sidebar.model.retryRoleplayLoad()
                }
            }
        }
    }
    Loader {
        active: storyList.visible
        sourceComponent: RoleplayStoryActions {
            stories: sidebar.model.storyList
        }
    }

    Label {
        objectName: "noResults"
        anchors.centerIn: list
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        visible: sidebar.model.showsNoResults
        text: Tr.t("search.noResults", Tr.revision).replace("%@", sidebar.model.chatMode === "roleplay"
                                                               ? sidebar.model.searchText
                                                               : sidebar.model.debouncedSearch)
        color: Theme.secondaryText
    }

    MacAccountBar {
        id: accountBar
        anchors.bottom: parent.bottom
        width: parent.width
        onOpenSettings: pane => sidebar.model.openSettings(pane)
    }
}
