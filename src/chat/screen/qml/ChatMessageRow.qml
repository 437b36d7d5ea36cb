import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// One message of the list. `bubble`, when set, draws the message: it gets this row as its
// `message` (id, role, parts, attachments, isError, isGenerating, record). Without one, the text
// is drawn here: the user's on the trailing side, replies as Markdown. The row takes no text from
// the list (only whether there is one): the bubble reads it from the record, so a streamed token
// does not pass the whole reply through every row binding.
Item {
    id: row

    required property int index
    required property string messageID
    required property string role
    required property bool hasText
    required property var parts
    required property var attachments
    required property bool isError
    required property bool isGenerating
    required property var record
    property Component bubble: null
    // The summary divider stands in front of the first message the summary does not cover.
    property bool showsSummaryDivider: false
    signal viewSummary()

    readonly property bool isUser: role === "user"
    readonly property bool isPlaceholder: isGenerating && !hasText

    objectName: "messageRow_" + messageID
    implicitHeight: divider.height + (bubbleLoader.active ? bubbleLoader.implicitHeight : fallback.implicitHeight)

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

    Loader {
        id: bubbleLoader
        y: divider.height
        width: row.width
        active: row.bubble !== null
        sourceComponent: row.bubble
        onLoaded: item.message = row
    }

    Loader {
        id: fallback
        y: divider.height
        width: row.width
        active: !bubbleLoader.active
        sourceComponent: Item {
            readonly property string text: row.record ? row.record.content : ""
            implicitHeight: row.isUser ? userBox.height : replyColumn.implicitHeight

            Rectangle {
                id: userBox
                visible: row.isUser
                anchors.right: parent.right
                width: Math.min(userText.implicitWidth, row.width * 0.8 - 28) + 28
                height: userText.implicitHeight + 18
                radius: 16
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)

                Label {
                    id: userText
                    x: 14
                    y: 9
                    width: Math.min(implicitWidth, row.width * 0.8 - 28)
                    text: row.isUser ? parent.parent.text : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.text
                    font.pixelSize: 14
                }
            }

            Column {
                id: replyColumn
                visible: !row.isUser
                width: parent.width
                spacing: 4

                Label {
                    visible: row.isPlaceholder
                    text: Tr.t("chat.thinking", Tr.revision)
                    color: Theme.secondaryText
                    font.pixelSize: 14
                }
                MarkdownText {
                    width: parent.width
                    visible: !row.isUser && !row.isPlaceholder
                    text: row.isUser ? "" : parent.parent.text
                    streaming: row.isGenerating
                    textColor: row.isError ? Theme.destructive : Theme.text
                }
            }
        }
    }
}
