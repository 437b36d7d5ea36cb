import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// One library character in full: header with avatar, badges and description, the temporary
// notice with promote, start story and edit, the greeting as a story line, the text cards, the
// portraits and delete. Edit opens the character editor's sheet.
Rectangle {
    id: page
    color: Theme.background
    objectName: "characterDetailPage"
    property string roleID
    // The store to read; the app's own when left unset.
    property var store: null
    readonly property RoleplayCharacterDetailView detail: detailView
    signal startStory(string roleID)

    RoleplayCharacterDetailView {
        id: detailView
        store: page.store
        roleID: page.roleID
        onStartStoryRequested: (id) => page.startStory(id)
    }

    RoleplayUnavailableContent {
        objectName: "missingCharacter"
        anchors.fill: parent
        visible: !detailView.exists
        titleKey: "roleplay.library.missing"
    }

    ScrollView {
        id: scroll
        objectName: "characterScroll"
        anchors.fill: parent
        visible: detailView.exists
        contentWidth: availableWidth
        clip: true
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            id: column
            x: Math.max(28, (scroll.availableWidth - width) / 2)
            y: 28
            width: Math.min(640, scroll.availableWidth - 56)
            spacing: 22

            // Header
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 10
                Item {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 110
                    implicitHeight: 110
                    RoleplayAvatarView {
                        objectName: "detailAvatar"
                        anchors.centerIn: parent
                        name: detailView.name
                        avatar: detailView.avatar
                        size: 104
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: "transparent"
                        border.width: 1.5
                        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                    }
                }
                Label {
                    objectName: "detailName"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: detailView.name
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Row {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 6
                    RoleplayLibraryBadge { titleKey: detailView.genderKey }
                    RoleplayLibraryBadge {
                        objectName: "builtinBadge"
                        titleKey: detailView.isBuiltin ? "roleplay.library.builtin" : ""
                    }
                }
                Label {
                    objectName: "detailDescription"
                    Layout.fillWidth: true
                    visible: detailView.description.length > 0
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: detailView.description
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                }
                ColumnLayout {
                    objectName: "temporaryNotice"
                    Layout.fillWidth: true
                    visible: detailView.isTemporary
                    spacing: 8
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: noticeRow.implicitHeight
                        Row {
                            id: noticeRow
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 6
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 15
                                height: 15
                                symbol: "clock.badge.exclamationmark"
                                color: Theme.secondaryText
                            }
                            Label {
                                width: Math.min(implicitWidth, column.width - 21)
                                wrapMode: Text.WordWrap
                                horizontalAlignment: Text.AlignHCenter
                                text: Tr.t("roleplay.library.temporary.notice", Tr.revision)
                                color: Theme.secondaryText
                            }
                        }
                    }
                    ThemedButton {
                        objectName: "promoteButton"
                        Layout.alignment: Qt.AlignHCenter
                        text: Tr.t("roleplay.library.promote", Tr.revision)
                        enabled: !detailView.isPromoting
                        onClicked: detailView.promote()
                    }
                }
                Row {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    spacing: 10
                    ThemedButton {
                        objectName: "startStoryButton"
                        highlighted: true
                        text: Tr.t("roleplay.library.startStory", Tr.revision)
                        topPadding: 9
                        bottomPadding: 9
                        onClicked: detailView.startStory()
                    }
                    ThemedButton {
                        objectName: "editButton"
                        text: Tr.t("roleplay.library.edit", Tr.revision)
                        topPadding: 9
                        bottomPadding: 9
                        onClicked: detailView.edit()
                    }
                }
            }

            // Greeting
            ColumnLayout {
                objectName: "greetingSection"
                Layout.fillWidth: true
                visible: detailView.hasGreeting
                spacing: 8
                RoleplayDetailCaption {
                    titleKey: "roleplay.library.greeting"
                    symbol: "quote.bubble"
                }
                RoleplayMessageBubble {
                    objectName: "greetingBubble"
                    Layout.fillWidth: true
                    model: detailView.greetingBubble
                }
            }

            // Text cards
            Repeater {
                model: detailView.cards
                delegate: Rectangle {
                    required property var modelData
                    objectName: "textCard_" + modelData.titleKey
                    Layout.fillWidth: true
                    implicitHeight: cardColumn.implicitHeight + 32
                    radius: 14
                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07 * 0.6)
                    ColumnLayout {
                        id: cardColumn
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 8
                        RoleplayDetailCaption {
                            titleKey: modelData.titleKey
                            symbol: modelData.symbol
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            text: modelData.text
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            color: Theme.text
                            selectionColor: Theme.accent
                            font.pixelSize: 14
                        }
                    }
                }
            }

            // Portraits
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                RoleplayDetailCaption {
                    titleKey: "roleplay.library.portraits"
                    symbol: "photo.on.rectangle.angled"
                }
                RoleplayRolePortraits {
                    objectName: "rolePortraits"
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight
                    roleID: page.roleID
                    store: page.store
                }
            }

            ThemedButton {
                objectName: "deleteButton"
                Layout.topMargin: 4
                Layout.bottomMargin: 28
                Layout.alignment: Qt.AlignHCenter
                destructive: true
                flat: true
                text: Tr.t("roleplay.library.delete", Tr.revision)
                enabled: !detailView.isDeleting
                onClicked: detailView.askDelete()
            }
        }
    }

    // The editor of this character, a fresh one each time it opens.
    Repeater {
        objectName: "detailEditorHost"
        model: detailView.showingEditor ? 1 : 0
        delegate: Item {
            objectName: "detailEditor"
            RoleplayCharacterEditorSheet {
                readonly property var ownedView: detailView.makeEditor()
                view: ownedView
                onFinished: detailView.showingEditor = false
            }
        }
    }

    RoleplayLibraryDeleteDialog {
        objectName: "detailDeleteDialog"
        shown: detailView.showingDeleteConfirm
        name: detailView.name
        onConfirmed: detailView.confirmDelete()
        onCancelled: detailView.showingDeleteConfirm = false
    }

    NoticeDialog {
        objectName: "detailErrorAlert"
        title: Tr.t("roleplay.library.deleteError", Tr.revision)
        shown: detailView.errorMessage.length > 0
        text: detailView.errorMessage
        onDismissed: detailView.dismissError()
    }
}
