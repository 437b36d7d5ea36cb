import QtQuick
import Halvern.Ui
import Halvern.App
import Halvern.Chat

// The chosen conversation's screen, made anew (fresh screen state) for every conversation. A
// screen without a conversation stands ready beside it, out of sight, once the window has stood
// a moment: the next conversation chosen takes it, so the press only fills it. (Making a screen
// and its conversation views was about half the time from the press to its first frame.) The
// ready screen has never shown a conversation, so each conversation still gets a screen of its own.
Item {
    id: host

    property MainWindowModel model
    property ChatTypography typography: null
    // The conversation to show; empty shows none.
    property string conversationID

    // The screen showing the conversation, and the one standing ready.
    property ChatScreen shown: null
    property ChatScreen ready: null
    readonly property real minimumWidth: shown ? shown.minimumWidth : 420

    Component {
        id: screenComponent
        ChatScreen {
            // Held here so the screen state lives exactly as long as its screen; set once.
            property var ownedView: null
            property string conversationID
            anchors.fill: parent
            visible: view !== null
            view: ownedView
            typography: host.typography
        }
    }

    function show() {
        if (shown && shown.conversationID === conversationID)
            return
        const previous = shown
        shown = null
        const view = model && conversationID.length > 0 ? model.makeChatView(conversationID) : null
        if (view) {
            const screen = ready ? ready : screenComponent.createObject(host)
            ready = null
            screen.conversationID = conversationID
            screen.ownedView = view
            shown = screen
        }
        if (previous) {
            previous.visible = false
            previous.destroy()
        }
    }
    // A new chat takes the keyboard in its composer, even when it is the blank chat already shown.
    Connections {
        target: host.model
        function onNewChatShown() {
            if (host.shown && host.shown.view)
                host.shown.view.focusComposer()
        }
    }
    onConversationIDChanged: show()
    onModelChanged: show()
    Component.onCompleted: show()

    // Made, with its conversation views, once the first frame is on screen and again a moment
    // after one is taken; never while the shown conversation's reply streams, whose updates
    // would wait for it.
    Timer {
        running: FirstFrame.passed && host.ready === null
                 && !(host.shown && host.shown.view && host.shown.view.isGenerating)
        interval: 600
        onTriggered: host.ready = screenComponent.createObject(host, { conversationViewsMade: true })
    }
}
