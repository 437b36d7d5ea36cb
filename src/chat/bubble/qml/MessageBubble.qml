import QtQuick
import QtQuick.Controls
import Halvern.Chat
import Halvern.Ui

// One message of the conversation: the user's on the right in a tinted bubble, the assistant's
// and system messages on the left without one, errors in red; with the per-message actions,
// the selection mark of selection mode and a context menu. Actions other than copying are
// signals the screen answers.
Item {
    id: root

    property MessageBubbleModel model: MessageBubbleModel {}
    property ChatTypography typography: null
    // Shown after the regenerate button of a finished reply (the undo button and cost label).
    property Component assistantAccessory: null

    signal toggleSelection()
    signal deleteRequested()
    signal editRequested()
    signal regenerateRequested()

    // An empty family means the system font; handed on as its name, since an empty family in a
    // font falls back to a serif face.
    readonly property string family: typography && typography.family.length > 0 ? typography.family
                                                                                 : Qt.application.font.family
    readonly property real bodySize: typography ? typography.bodySize : 14
    readonly property bool isUser: model.isUser
    readonly property bool selecting: model.isSelecting
    readonly property color textColor: model.isError ? Theme.destructive : Theme.text
    readonly property color bubbleFill: isUser ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
                                      : model.isError ? Qt.rgba(Theme.destructive.r, Theme.destructive.g, Theme.destructive.b, 0.1)
                                      : "transparent"
    // What the message's text is drawn over: the bubble's tint over the window.
    readonly property color contentBackdrop: Qt.tint(Theme.background, bubbleFill)
    readonly property real padH: model.isFilled ? 15 : 2
    readonly property real padV: model.isFilled ? 10 : 6
    property bool hovering: false

    implicitWidth: 640
    implicitHeight: Math.max(rowArea.height, selectionMark.visible ? selectionMark.height : 0)

    HoverHandler {
        id: hover
        onHoveredChanged: root.hovering = hovered
    }

    // --- Selection mode: the mark, and the whole row toggles ---
    Icon {
        id: selectionMark
        objectName: "selectionMark"
        visible: root.selecting
        width: 20
        height: 20
        anchors.verticalCenter: rowArea.verticalCenter
        symbol: root.model.isSelected ? "checkmark.circle.fill" : "circle"
        color: root.model.isSelected ? Theme.accent : Theme.secondaryText
        Accessible.role: Accessible.CheckBox
        Accessible.name: Tr.t(root.model.isSelected ? "chat.a11y.selected" : "chat.a11y.unselected", Tr.revision)
    }

    Item {
        id: rowArea
        x: root.selecting ? selectionMark.width + 10 : 0
        width: root.width - x
        height: column.height

        StackColumn {
            id: column
            objectName: "messageColumn"
            spacing: 4
            readonly property real maxWidth: root.isUser ? rowArea.width - 60 : rowArea.width
            // Filled bubbles hug their text; an assistant reply takes the whole row.
            width: root.model.isFilled ? Math.min(maxWidth, Math.max(bubble.naturalWidth, userActions.visible ? userActions.implicitWidth : 0)) : maxWidth
            x: root.isUser ? rowArea.width - width : 0

            // --- The bubble box ---
            Item {
                id: bubble
                objectName: "bubbleBox"
                readonly property real naturalWidth: Math.max(attachmentColumn.naturalWidth, body.naturalWidth) + 2 * root.padH
                width: root.model.isFilled ? Math.min(column.width, naturalWidth) : column.width
                height: box.implicitHeight + 2 * root.padV
                x: root.isUser ? column.width - width : 0

                Accessible.role: Accessible.StaticText
                Accessible.name: root.model.accessibleLabel

                // The tail at the bottom, on the speaker's side.
                TailedBubbleShape {
                    objectName: "bubbleBackground"
                    anchors.fill: parent
                    color: root.bubbleFill
                    backdrop: Theme.background
                    tailRight: root.isUser
                }

                StackColumn {
                    id: box
                    x: root.padH
                    y: root.padV
                    width: bubble.width - 2 * root.padH
                    spacing: 6

                    StackColumn {
                        id: attachmentColumn
                        objectName: "attachments"
                        readonly property real naturalWidth: implicitWidth
                        visible: root.model.attachments.length > 0
                        spacing: 6
                        Repeater {
                            model: root.model.attachments
                            delegate: Loader {
                                id: attachment
                                required property var modelData
                                sourceComponent: modelData.kind === "image" ? imageAttachment : fileAttachment
                                Component {
                                    id: imageAttachment
                                    MessageAttachmentThumbnail { location: attachment.modelData.location }
                                }
                                Component {
                                    id: fileAttachment
                                    Row {
                                        objectName: "fileAttachment"
                                        spacing: 4
                                        Icon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 12
                                            height: 12
                                            symbol: "doc"
                                            color: root.textColor
                                        }
                                        Text {
                                            text: attachment.modelData.name
                                            textFormat: Text.PlainText
                                            maximumLineCount: 1
                                            elide: Text.ElideMiddle
                                            width: Math.min(implicitWidth, Math.max(40, column.maxWidth - 2 * root.padH - 16))
                                            color: root.textColor
                                            font.pixelSize: 11
                                        }
                                    }
                                }
                            }
                        }
                    }

                    Loader {
                        id: body
                        objectName: "bubbleContent"
                        readonly property string kind: root.model.contentKind
                        readonly property real naturalWidth: kind === "plain" ? measure.implicitWidth
                                                           : item ? item.implicitWidth : 0
                        width: box.width
                        active: kind !== "none"
                        visible: active
                        sourceComponent: kind === "parts" ? partsContent
                                       : kind === "markdown" ? markdownContent
                                       : kind === "plain" ? plainContent
                                       : kind === "thinking" ? thinkingContent : null
                    }
                }
            }

            // --- Under a finished reply: copy, regenerate and the screen's accessory ---
            // Made only in a reply's row (and a user's row makes only its own): a list makes
            // many rows at once, and each row's unused buttons cost it their items.
            Loader {
                id: assistantActions
                objectName: "assistantActions"
                active: !root.isUser
                visible: root.model.showsAssistantActions
                z: 2
                sourceComponent: Row {
                    leftPadding: 4
                    spacing: 2
                    BubbleActionButton {
                        objectName: "assistantCopy"
                        symbol: "doc.on.doc"
                        size: 13
                        accessibleKey: "chat.action.copy"
                        onClicked: root.model.copyText()
                    }
                    BubbleActionButton {
                        objectName: "assistantRegenerate"
                        symbol: "arrow.clockwise"
                        size: 13
                        accessibleKey: "chat.action.regenerate"
                        onClicked: root.regenerateRequested()
                    }
                    Loader {
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: root.assistantAccessory
                        active: root.assistantAccessory !== null
                    }
                    MessageCostLabel {
                        objectName: "messageCost"
                        anchors.verticalCenter: parent.verticalCenter
                        message: root.model.message
                    }
                }
            }

            // --- Under a user message: time and actions, shown while the pointer is over it ---
            Loader {
                id: userActions
                objectName: "userActions"
                active: root.isUser
                visible: root.isUser && !root.selecting
                x: column.width - width
                opacity: root.hovering ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                Accessible.ignored: !root.hovering
                sourceComponent: Row {
                    rightPadding: 2
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        rightPadding: 6
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 9
                            height: 9
                            symbol: "checkmark"
                            color: Theme.secondaryText
                        }
                        Text {
                            objectName: "relativeTime"
                            // Read again each time the row shows, so the time stays current.
                            text: {
                                root.hovering
                                Tr.revision
                                return root.model.relativeTime()
                            }
                            color: Theme.secondaryText
                            font.pixelSize: 11
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u00B7"
                        color: Theme.tertiaryText
                        rightPadding: 2
                    }
                    BubbleActionButton {
                        objectName: "userCopy"
                        symbol: root.model.copied ? "checkmark" : "doc.on.doc"
                        compact: true
                        accessibleKey: "chat.action.copy"
                        tooltip: true
                        onClicked: root.model.copyWithConfirmation()
                    }
                    BubbleActionButton {
                        objectName: "userEdit"
                        symbol: "arrow.counterclockwise"
                        compact: true
                        accessibleKey: "chat.action.editResend"
                        tooltip: true
                        onClicked: root.editRequested()
                    }
                    BubbleActionButton {
                        objectName: "userDelete"
                        symbol: "trash"
                        compact: true
                        accessibleKey: "common.delete"
                        tooltip: true
                        onClicked: root.deleteRequested()
                    }
                }
            }
        }
    }

    // In selection mode a click anywhere on the row, the bubble included, toggles the selection;
    // the buttons under a reply stay above it.
    MouseArea {
        objectName: "selectionArea"
        anchors.fill: parent
        z: 1
        enabled: root.selecting
        visible: enabled
        onPressed: mouse => {
            const inActions = assistantActions.visible
                && assistantActions.contains(mapToItem(assistantActions, mouse.x, mouse.y))
            mouse.accepted = !inActions
        }
        onClicked: root.toggleSelection()
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: !root.selecting
        onTapped: {
            if (!root.contextMenu)
                root.contextMenu = contextMenuComponent.createObject(root)
            root.contextMenu.popup()
        }
    }

    // Made on the first right click: a menu per row would cost every row of the list its items.
    property Menu contextMenu: null
    Component {
        id: contextMenuComponent
        Menu {
            objectName: "contextMenu"
            MenuItem {
                text: Tr.t("chat.action.copy", Tr.revision)
                onTriggered: root.model.copyText()
            }
            MenuItem {
                visible: root.isUser
                height: visible ? implicitHeight : 0
                text: Tr.t("chat.action.editResend", Tr.revision)
                onTriggered: root.editRequested()
            }
            MenuItem {
                visible: root.model.role === "assistant"
                height: visible ? implicitHeight : 0
                text: Tr.t("chat.action.regenerate", Tr.revision)
                onTriggered: root.regenerateRequested()
            }
            MenuItem {
                text: Tr.t("common.delete", Tr.revision)
                onTriggered: root.deleteRequested()
            }
        }
    }

    // The text measured unwrapped: the width a filled bubble needs before it wraps.
    Text {
        id: measure
        visible: false
        // Only filled bubbles hug their text; a streaming reply is never one.
        text: root.model.isFilled ? root.model.content : ""
        textFormat: Text.PlainText
        font.family: root.family
        font.pixelSize: root.bodySize
    }

    Component {
        id: partsContent
        AssistantPartsView {
            model: root.model.partsModel
            typography: root.typography
            textColor: root.textColor
            backdrop: root.contentBackdrop
            streaming: root.model.isGenerating
        }
    }
    Component {
        id: markdownContent
        MarkdownText {
            document: root.model.markdown
            streaming: root.model.isGenerating
            typography: root.typography
            textColor: root.textColor
            backdrop: root.contentBackdrop
        }
    }
    Component {
        id: plainContent
        Item {
            implicitHeight: plain.visibleHeight
            MarkdownRichText {
                id: plain
                objectName: "plainText"
                width: parent.width
                // Read with the text, so an edited message redraws at once (a call alone
                // re-runs only for its arguments).
                html: (root.model.content, root.model.plainHtml(root.bodySize, Tr.revision))
                lineSpacing: Markdown.lineSpacing(root.bodySize)
                color: root.textColor
                font.family: root.family
                font.pixelSize: root.bodySize
            }
        }
    }
    Component {
        id: thinkingContent
        Row {
            spacing: 8
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                running: true
                width: 16
                height: 16
                color: Theme.secondaryText
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Tr.t("chat.thinking", Tr.revision)
                color: Theme.secondaryText
                font.family: root.family
                font.pixelSize: root.bodySize
            }
        }
    }
}
