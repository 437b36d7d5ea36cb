import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// One story in the sidebar: the first character's avatar, the title, and a line with a book for
// a narrated story and the characters' names. A right click opens rename and delete.
ItemDelegate {
    id: row

    property string storyID
    property string title
    property string names
    property string avatarName
    property string avatar
    property bool hasAvatar: false
    property bool storyMode: false
    property bool selected: false
    signal renameRequested()
    signal deleteRequested()

    highlighted: selected
    leftInset: 8
    rightInset: 8
    leftPadding: 16
    rightPadding: 16
    topPadding: 6
    bottomPadding: 6
    background: SidebarRowBackground {
        selected: row.highlighted
        hovered: row.hovered
    }
    contentItem: Row {
        spacing: 10
        RoleplayAvatarView {
            anchors.verticalCenter: parent.verticalCenter
            visible: row.hasAvatar
            size: 30
            name: row.avatarName
            avatar: row.avatar
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.availableWidth - (row.hasAvatar ? 40 : 0)
            spacing: 2
            Label {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.weight: Font.Medium
                color: Theme.text
            }
            Row {
                width: parent.width
                spacing: 4
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.storyMode
                    width: 11
                    height: 11
                    symbol: "book"
                    color: Theme.secondaryText
                }
                Label {
                    width: parent.width - (row.storyMode ? 15 : 0)
                    text: row.names
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }
    Menu {
        id: menu
        MenuItem {
            objectName: "renameStory"
            text: Tr.t("roleplay.story.rename", Tr.revision)
            onTriggered: row.renameRequested()
        }
        MenuSeparator {}
        MenuItem {
            objectName: "deleteStory"
            text: Tr.t("roleplay.story.delete", Tr.revision)
            onTriggered: row.deleteRequested()
        }
    }
}
