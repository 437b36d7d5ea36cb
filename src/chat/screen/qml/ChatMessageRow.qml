import QtQuick
import Halvern.Chat

// One message of the list: the message bubble, which gets this row as its `message` (its id,
// its generating flag and the record, from which the bubble reads the text itself, so a streamed
// token does not pass the whole reply through the list). The summary divider stands in front of
// the first message the summary does not cover.
Item {
    id: row

    required property string messageID
    required property bool isGenerating
    required property var record
    property ChatView chatView: null
    property ChatTypography typography: null
    property bool showsSummaryDivider: false
    signal viewSummary()

    objectName: "messageRow_" + messageID
    implicitHeight: divider.height + bubble.implicitHeight
    // A streaming reply grows at each update and moves the rows above it (the list is laid out
    // from the bottom up). Laid out now, with the update, the rows move in the frame the update
    // asks for; left to the list's polish, moving them there asks for a second frame.
    // Only while following: a reader further up keeps the place by the list's own layout.
    onHeightChanged: if (row.isGenerating && row.chatView && row.chatView.autoFollow && row.ListView.view)
                         row.ListView.view.forceLayout()

    // Made only for the one row it stands in front of.
    Loader {
        id: divider
        objectName: "summaryDivider"
        width: row.width
        active: row.showsSummaryDivider
        visible: active
        height: active && item ? item.implicitHeight : 0
        sourceComponent: SummaryDivider {
            onView: row.viewSummary()
        }
    }

    ChatMessageBubble {
        id: bubble
        y: divider.height
        message: row
        chatView: row.chatView
        typography: row.typography
    }
}
