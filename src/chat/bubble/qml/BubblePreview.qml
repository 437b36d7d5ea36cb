import QtQuick
import Halvern.Chat
import Halvern.Ui

// Sample messages for reviewing the bubble (tools/screenshot Halvern.Chat/BubblePreview): a
// user message with a picture, a reply with reasoning, a tool group and text, an error.
Rectangle {
    id: root

    readonly property string conversation: "6F1C2A8E-3B1D-4C55-9A0E-2D7B9E4F1A10"

    width: 760
    height: column.implicitHeight + 48
    color: Theme.background

    ChatTypography { id: typography }

    Column {
        id: column
        x: 24
        y: 24
        width: root.width - 48
        spacing: 18

        MessageBubble {
            width: parent.width
            typography: typography
            hovering: true
            model: MessageBubbleModel {
                role: "user"
                content: "Here is the view from the trail. Can you tell which hills these are?"
                createdAt: new Date(Date.now() - 3 * 60 * 1000)
                attachmentsJson: JSON.stringify([{ id: "1B0F5E0C-5B7B-4C0D-9C55-3F4A2B1C0D9E", kind: "image",
                    name: "trail.png", location: ":/qt/qml/Halvern/Chat/preview-photo.png", mimeType: "image/png" },
                    { id: "2C1F5E0C-5B7B-4C0D-9C55-3F4A2B1C0D9E", kind: "file",
                    name: "route-notes.pdf", location: "route-notes.pdf", mimeType: "application/pdf" }])
            }
        }

        MessageBubble {
            width: parent.width
            typography: typography
            model: MessageBubbleModel {
                role: "assistant"
                conversationID: root.conversation
                content: "They look like the **Malvern Hills**."
                partsJson: JSON.stringify([
                    { type: "reasoning", reasoning: { text: "The ridge line and the beacon suggest the Malverns." } },
                    { type: "text", text: "Let me compare the ridge with the map notes first." },
                    { type: "toolCall", toolCall: { id: "call-1", name: "read", input: "{\"path\":\"notes/route.md\"}" } },
                    { type: "toolResult", toolResult: { callID: "call-1", output: "Day 2: Worcestershire Beacon", outcome: "success" } },
                    { type: "toolCall", toolCall: { id: "call-2", name: "grep", input: "{\"pattern\":\"Beacon\"}" } },
                    { type: "toolResult", toolResult: { callID: "call-2", output: "notes/route.md:3", outcome: "success" } },
                    { type: "toolCall", toolCall: { id: "call-3", name: "shell", input: "{\"command\":\"ls photos\",\"description\":\"List the photos\"}" } },
                    { type: "toolResult", toolResult: { callID: "call-3", output: "trail.png", outcome: "error" } },
                    { type: "text", text: "They look like the **Malvern Hills**: the highest point you see is the *Worcestershire Beacon* (425 m)." }
                ])
            }
        }

        MessageBubble {
            width: parent.width
            typography: typography
            model: MessageBubbleModel {
                role: "assistant"
                isError: true
                content: "The provider refused the request: the API key is not valid (401)."
            }
        }
    }
}
