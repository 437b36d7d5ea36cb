import QtQuick
import Halvern.Chat
import Halvern.Mascot

// The chat screen's mascot: a talking mascot that follows the conversation's run. It draws
// nothing while "shows_mascot" is off, but keeps its box so the layout does not move.
Item {
    id: root

    property ChatView view
    property ComposerActions actions
    property real size: 40
    // Off, the mascot is not made (its box stays): a screen made ahead, out of sight and without
    // a conversation, would otherwise keep one that dozes off and redraws the window meanwhile.
    property bool wanted: true
    readonly property alias model: chatModel

    implicitWidth: size
    implicitHeight: size

    // Whether the permission broker holds a request of this conversation.
    PermissionBarModel {
        id: permission
        conversationID: root.view ? root.view.conversationIDText : ""
    }

    ChatMascotModel {
        id: chatModel
        ticker: root.view ? root.view.ticker : null
        latest: root.view && root.view.sortedMessages.length > 0
                ? root.view.sortedMessages[root.view.sortedMessages.length - 1] : null
        isSending: root.view !== null && root.view.isGenerating
        isTyping: root.view !== null && root.view.draft.length > 0
        needsPermission: permission.hasRequest
        hasModel: root.actions !== null && root.actions.hasProvider
    }

    Loader {
        anchors.fill: parent
        active: chatModel.showsMascot && root.wanted
        sourceComponent: TalkingMascot {
            objectName: "chatMascot"
            size: root.size
            baseMood: chatModel.baseMood
            statusID: 0
            cue: chatModel.cue
            tips: chatModel.tips
            busyLines: chatModel.busyLines
            canDoze: chatModel.canDoze
            bubbleOutward: false
            held: false
        }
    }
}
