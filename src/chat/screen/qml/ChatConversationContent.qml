import QtQuick
import Halvern.Chat

// A conversation with messages or one in code mode: the message list (or the empty state)
// above the bottom area. The chat screen loads it by its file, so the many views of messages are
// read the first time a conversation shows, not at launch, whose start page needs none of them.
Item {
    id: content

    property ChatView view
    property ChatTypography typography: null
    property ComposerActions actions

    ChatMessageList {
        id: messageList
        anchors.top: parent.top
        anchors.bottom: bottomArea.top
        width: parent.width
        view: content.view
        typography: content.typography
        // The rows' own count, known before the list makes its first row, so the rows are
        // made in a shown list.
        visible: messageCount > 0
    }

    ChatEmptyState {
        objectName: "emptyState"
        anchors.top: parent.top
        anchors.bottom: bottomArea.top
        width: parent.width
        visible: !messageList.visible
        actions: content.actions
    }

    ChatBottomArea {
        id: bottomArea
        anchors.bottom: parent.bottom
        width: parent.width
        view: content.view
        actions: content.actions
        showsMascot: messageList.visible
    }
}
