import QtQuick
import Halvern.Chat
import Halvern.Ui

// The body of an assistant reply with parts: texts as Markdown, lone reasoning as a row, runs
// of tool calls as groups and lone calls (to-dos, generated media) as cards. Rows are kept by
// position, so a streamed part redraws only its own row and open groups stay open.
StackColumn {
    id: root

    property AssistantPartsModel model: AssistantPartsModel {}
    property ChatTypography typography: null
    property color textColor: palette.windowText
    // The opaque colour the texts are drawn over, when it is known (see CodeBlockView).
    property color backdrop: "transparent"
    // The reply is still arriving: its Markdown renders as streaming.
    property bool streaming: false

    // An empty family means the system font; handed on as its name, since an empty family in a
    // font falls back to a serif face.
    readonly property string family: typography && typography.family.length > 0 ? typography.family
                                                                                 : Qt.application.font.family
    readonly property real bodySize: typography ? typography.bodySize : 14

    spacing: 8

    Repeater {
        model: root.model

        delegate: Loader {
            id: segment

            required property int index
            required property string kind
            required property string text
            required property QtObject viewModel

            objectName: "segment" + index
            width: root.width
            sourceComponent: kind === "text" ? textView
                           : kind === "reasoning" ? reasoningView
                           : kind === "card" ? cardView
                           : kind === "group" ? groupView : null

            Component {
                id: textView
                MarkdownText {
                    text: segment.text
                    streaming: root.streaming
                    typography: root.typography
                    textColor: root.textColor
                    backdrop: root.backdrop
                }
            }
            Component {
                id: reasoningView
                ReasoningRow {
                    model: segment.viewModel
                    family: root.family
                    bodySize: root.bodySize
                }
            }
            Component {
                id: cardView
                ToolCallCard { model: segment.viewModel }
            }
            Component {
                id: groupView
                ToolCallGroup {
                    model: segment.viewModel
                    family: root.family
                    bodySize: root.bodySize
                }
            }
        }
    }
}
