import QtQuick
import Halvern.Chat

// The list's bubble for one row: the message bubble bound to the row's record, its generating
// flag and the screen's selection, with the row actions sent to the chat screen's state.
MessageBubble {
    id: bubble
    // The row (ChatMessageRow) this bubble draws.
    property var message: null
    property ChatView chatView: null

    width: message ? message.width : 0
    model.message: message ? message.record : null
    model.isGenerating: message ? message.isGenerating : false
    model.isSelecting: chatView ? chatView.isSelectingMessages : false
    model.conversationID: chatView && chatView.conversation ? chatView.conversationIDText : ""
    // Undoing the reply's file changes sits beside its other actions.
    assistantAccessory: Component {
        UndoFileChangesButton { message: bubble.message ? bubble.message.record : null }
    }

    onToggleSelection: if (chatView && message) chatView.messageAction("select", message.record)
    onDeleteRequested: if (chatView && message) chatView.messageAction("delete", message.record)
    onEditRequested: if (chatView && message) chatView.messageAction("edit", message.record)
    onRegenerateRequested: if (chatView && message) chatView.messageAction("regenerate", message.record)
}
