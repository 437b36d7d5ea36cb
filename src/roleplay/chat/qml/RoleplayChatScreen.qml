import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// The screen of one running story: the title bar with album, more, memory and options, the
// message list above the composer, the story's toasts at the top, and the error alert and the
// two confirmations. Everything it shows comes from `view`.
Rectangle {
    id: screen
    objectName: "storyScreen"

    required property RoleplayChatView view

    color: Theme.background
    Component.onCompleted: view.appear()
    Component.onDestruction: if (view) view.disappear()

    // --- title bar
    Item {
        id: titleBar
        width: parent.width
        height: 44
        Label {
            objectName: "storyTitle"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: tools.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: screen.view.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Row {
            id: tools
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Repeater {
                model: [
                    { name: "album", symbol: "photo.on.rectangle.angled", label: "roleplay.album.title", help: "roleplay.album.help" },
                    { name: "more", symbol: "ellipsis.circle", label: "roleplay.chat.more", help: "roleplay.chat.more" },
                    { name: "memory", symbol: "brain", label: "roleplay.chat.memory", help: "roleplay.chat.memory" },
                    { name: "options", symbol: "slider.horizontal.3", label: "roleplay.chat.options", help: "roleplay.chat.options" }
                ]
                delegate: AbstractButton {
                    id: tool
                    required property var modelData
                    objectName: modelData.name + "Tool"
                    width: 30
                    height: 30
                    Accessible.name: Tr.t(modelData.label, Tr.revision)
                    ToolTip.visible: hovered
                    ToolTip.text: Tr.t(modelData.help, Tr.revision)
                    onClicked: {
                        switch (modelData.name) {
                        case "album": screen.view.showingAlbum = true; break
                        case "more": moreMenu.popup(tool, 0, tool.height); break
                        case "memory": screen.view.showingMemory = true; break
                        case "options": screen.view.showingOptions = true; break
                        }
                    }
                    background: Rectangle {
                        radius: 6
                        color: tool.hovered ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08) : "transparent"
                    }
                    contentItem: Item {
                        Icon {
                            anchors.centerIn: parent
                            width: 17
                            height: 17
                            symbol: tool.modelData.symbol
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }
        Menu {
            id: moreMenu
            objectName: "moreMenu"
            MenuItem {
                objectName: "joinItem"
                text: Tr.t("roleplay.join.title", Tr.revision)
                enabled: screen.view.canJoin
                onTriggered: screen.view.showingJoin = true
            }
            MenuItem {
                objectName: "copyAllItem"
                text: Tr.t("roleplay.chat.copyAll", Tr.revision)
                enabled: screen.view.canCopyAll
                onTriggered: screen.view.copyAll()
            }
            MenuSeparator { visible: screen.view.showsCost; height: visible ? implicitHeight : 0 }
            MenuItem {
                objectName: "costItem"
                visible: screen.view.showsCost
                height: visible ? implicitHeight : 0
                enabled: false
                text: Tr.format("roleplay.cost.menu %@", [screen.view.costText], Tr.revision)
            }
            MenuItem {
                objectName: "costSinceItem"
                visible: screen.view.showsCost && screen.view.costSinceText.length > 0
                height: visible ? implicitHeight : 0
                enabled: false
                font.pixelSize: 11
                text: Tr.format("roleplay.cost.since %@", [screen.view.costSinceText], Tr.revision)
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.separator
        }
    }

    // --- the story and the composer
    RoleplayMessageList {
        id: messageList
        anchors.top: titleBar.bottom
        anchors.bottom: inputBar.top
        anchors.bottomMargin: 6
        width: parent.width
        view: screen.view
    }
    // The composer: at most 820 wide, centred, 12 from the sides and 8 from the bottom.
    RoleplayInputBar {
        id: inputBar
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(820, screen.width) - 24
        view: screen.view
    }

    RoleplayStoryToastStack {
        objectName: "toastStack"
        anchors.top: titleBar.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        toasts: screen.view.toasts
    }

    // --- sheets
    Popup {
        id: optionsSheet
        objectName: "optionsSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        width: Math.min(620, screen.width - 40)
        height: Math.min(720, screen.height - 40)
        visible: screen.view.showingOptions
        closePolicy: Popup.CloseOnEscape
        onClosed: screen.view.showingOptions = false
        background: Rectangle {
            radius: 12
            color: Theme.background
            border.width: 1
            border.color: Theme.separator
        }
        contentItem: Loader {
            active: screen.view.showingOptions
            sourceComponent: RoleplayOptionsForm {
                id: form
                view: optionsState
                readonly property var optionsState: screen.view.makeOptionsView()
                Connections {
                    target: form.optionsState
                    function onCloseRequested() { screen.view.showingOptions = false }
                }
            }
        }
    }

    RoleplayStorySheet {
        objectName: "memorySheetHost"
        shown: screen.view.showingMemory
        dismissable: loaded ? loaded.dismissable : true
        onDismissed: screen.view.showingMemory = false
        content: RoleplayMemorySheet {
            readonly property var memoryState: screen.view.makeMemoryView()
            view: memoryState
            onClosed: screen.view.showingMemory = false
        }
    }

    RoleplayStorySheet {
        objectName: "joinSheetHost"
        shown: screen.view.showingJoin
        onDismissed: screen.view.showingJoin = false
        content: RoleplayJoinCharacterSheet {
            readonly property var joinState: screen.view.makeJoinView()
            view: joinState
            onClosed: screen.view.showingJoin = false
        }
    }

    // The story's pictures: scenes and stage portraits, each opening the portrait viewer.
    RoleplayStorySheet {
        objectName: "albumSheetHost"
        shown: screen.view.showingAlbum
        onDismissed: screen.view.showingAlbum = false
        content: RoleplayAlbumView {
            objectName: "albumView"
            story: screen.view.story
            album: screen.view.sessionAlbum()
            onDoneRequested: screen.view.showingAlbum = false
        }
    }

    RoleplayStorySheet {
        objectName: "participantSheetHost"
        shown: screen.view.infoParticipantID.length > 0
        onDismissed: screen.view.closeParticipantInfo()
        content: RoleplayParticipantSheet {
            readonly property var infoState: screen.view.makeParticipantInfo()
            info: infoState
            onClosed: screen.view.closeParticipantInfo()
        }
    }

    // --- alerts
    NoticeDialog {
        objectName: "errorAlert"
        title: Tr.t("roleplay.chat.error", Tr.revision)
        shown: screen.view.showsError
        text: screen.view.errorText
        onDismissed: screen.view.dismissError()
    }
    ConfirmationDialog {
        objectName: "deleteDialog"
        title: Tr.t("roleplay.chat.deleteFromHere.title", Tr.revision)
        message: Tr.t("roleplay.chat.deleteFromHere.message", Tr.revision)
        actionText: Tr.t("roleplay.chat.deleteFromHere", Tr.revision)
        destructive: true
        shown: screen.view.hasDeleteCandidate
        onConfirmed: screen.view.confirmDelete()
        onDismissed: screen.view.cancelDelete()
    }
    ConfirmationDialog {
        objectName: "regenerateDialog"
        title: Tr.t("roleplay.chat.regenerate.title", Tr.revision)
        message: Tr.t(screen.view.regenerateMessageKey, Tr.revision)
        actionText: Tr.t("roleplay.chat.regenerate", Tr.revision)
        shown: screen.view.hasRegenerateCandidate
        onConfirmed: screen.view.confirmRegenerate()
        onDismissed: screen.view.cancelRegenerate()
    }
}
