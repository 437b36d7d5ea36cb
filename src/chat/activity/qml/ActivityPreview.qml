import QtQuick
import Halvern.Chat

// Sample agent activity for reviewing the views (tools/screenshot Halvern.Chat/ActivityPreview):
// a tool group with an open edit card whose call waits for permission, and the permission bar.
Rectangle {
    id: root

    readonly property string conversation: "6F1C2A8E-3B1D-4C55-9A0E-2D7B9E4F1A10"

    width: 720
    height: 540 // fixed: the window is sized before the group opens
    color: palette.window

    Component.onCompleted: {
        ActivityPreviewRequests.ask(conversation, "call-3", "shell", "npm test -- --watch=false", "npm test*")
        group.model.expanded = true
    }

    Column {
        id: column
        x: 24
        y: 24
        width: root.width - 48
        spacing: 16

        ReasoningRow {
            width: parent.width
            model: ReasoningModel { text: "The failing test reads the config before it is written."; expanded: true }
        }

        ToolCallGroup {
            id: group
            width: parent.width
            model: ToolCallGroupModel {
                conversationID: root.conversation
                isGenerating: true
                summary: "Read 1 file, edited 1 file, ran 1 command"
                partsJson: JSON.stringify([
                    { type: "toolCall", toolCall: { id: "call-1", name: "read", input: "{\"path\":\"src/config.ts\"}" } },
                    { type: "toolResult", toolResult: { callID: "call-1", output: "export const port = 8080;", outcome: "success" } },
                    { type: "reasoning", reasoning: { text: "Write the config before the server starts." } },
                    { type: "toolCall", toolCall: { id: "call-2", name: "edit", input: "{\"path\":\"src/config.ts\",\"old\":\"8080\",\"new\":\"9090\"}" } },
                    { type: "toolResult", toolResult: { callID: "call-2", outcome: "success",
                      output: "Edited src/config.ts (1 replacement).\n--- diff ---\n--- a/src/config.ts\n+++ b/src/config.ts\n@@ -1 +1 @@\n-export const port = 8080;\n+export const port = 9090;" } },
                    { type: "toolCall", toolCall: { id: "call-3", name: "shell", input: "{\"command\":\"npm test -- --watch=false\",\"description\":\"Run the tests\"}" } }
                ])
            }
        }

        PermissionBar {
            width: parent.width
            conversationID: root.conversation
        }

        BypassPermissionsBanner {
            width: parent.width
            mode: "fullTrust"
        }
    }
}
