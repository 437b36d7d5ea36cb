import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// One line of a story: the player's own lines on the right in an accent bubble, director
// instructions faint and outlined, character lines on the left split into dialogue and
// actions, narrator passages as prose. What it shows and allows comes from `model`; story
// actions leave through the model's signals. No content draws nothing and takes no space.
Item {
    id: root

    property RoleplayMessageBubbleModel model: RoleplayMessageBubbleModel {}
    property bool showingTextSelection: false
    property bool isHovering: false
    // The plain colour the bubble is drawn on.
    property color backdrop: Theme.background

    readonly property bool isUser: model.isUser
    readonly property bool isDirector: model.isDirector
    readonly property color textColor: isUser && !isDirector ? "white" : Theme.text
    readonly property color bubbleFill: isDirector ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)
                                      : isUser ? Theme.accent
                                      : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)

    implicitWidth: 640
    implicitHeight: model.hasContent ? layout.implicitHeight : 0
    visible: model.hasContent

    function openMenu() {
        if (!root.contextMenu)
            root.contextMenu = menuComponent.createObject(root)
        root.contextMenu.popup()
    }

    Column {
        id: layout
        width: root.width
        spacing: 8

        // The parts most lines never show are made only for the lines that show them: a story
        // opens with every visible line built at once.
        Loader {
            active: root.model.showsBanner
            visible: active
            x: root.model.bannerInset
            sourceComponent: RoleplayStageEventBanner {
                objectName: "stageBanner"
                stage: root.model.stageEvent
            }
        }

        Loader {
            active: root.model.isNarrator
            visible: active
            width: layout.width
            sourceComponent: RoleplayNarratorRow {
                objectName: "narratorRow"
                width: layout.width
                model: root.model
            }
        }

        Column {
            id: messageRow
            objectName: "messageRow"
            visible: !root.model.isNarrator
            width: layout.width
            spacing: 4
            Accessible.role: Accessible.StaticText
            Accessible.name: root.model.speakerName + " " + root.model.settledContent

            HoverHandler {
                onHoveredChanged: root.isHovering = hovered
            }

            // Avatar and name row; the avatar stands on the speaker's side.
            Row {
                objectName: "headerRow"
                // Both sides are bound: a row that turns from the player's into a character's
                // (a streamed reply's placeholder) would otherwise keep its old place.
                anchors.right: root.isUser ? parent.right : undefined
                anchors.left: root.isUser ? undefined : parent.left
                spacing: 8
                layoutDirection: root.isUser ? Qt.RightToLeft : Qt.LeftToRight

                MouseArea {
                    objectName: "avatarButton"
                    width: 28
                    height: 28
                    enabled: !root.isDirector
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: root.model.tapAvatar()
                    RoleplayAvatarView {
                        objectName: "avatar"
                        anchors.fill: parent
                        size: 28
                        name: root.model.avatarName
                        avatar: root.model.avatarText
                    }
                }

                Row {
                    objectName: "nameRow"
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    layoutDirection: Qt.LeftToRight

                    Loader {
                        active: root.isDirector
                        visible: active
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: Row {
                            objectName: "directorLabel"
                            spacing: 3
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 11
                                height: 11
                                symbol: "movieclapper.fill"
                                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.9)
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: Tr.t("roleplay.chat.directorLabel", Tr.revision)
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                color: Theme.secondaryText
                            }
                        }
                    }
                    Text {
                        objectName: "speakerName"
                        visible: !root.isDirector
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.model.speakerName
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Theme.secondaryText
                    }
                    Loader {
                        active: root.model.showsAffectionBadge
                        visible: active
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: RoleplayAffectionBadge {
                            objectName: "affectionBadge"
                            value: root.model.affectionValue
                            font: Qt.font({ pixelSize: 11 })
                        }
                    }
                    Loader {
                        active: root.model.showsAutoBadge
                        visible: active
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: Rectangle {
                            objectName: "autoBadge"
                            width: autoRow.implicitWidth + 10
                            height: autoRow.implicitHeight + 3
                            radius: height / 2
                            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
                            Row {
                                id: autoRow
                                anchors.centerIn: parent
                                spacing: 2
                                Icon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 9
                                    height: 9
                                    symbol: "wand.and.stars"
                                    color: Theme.secondaryText
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: Tr.t("roleplay.chat.autoBadge", Tr.revision)
                                    textFormat: Text.PlainText
                                    font.pixelSize: 9
                                    font.weight: Font.DemiBold
                                    color: Theme.secondaryText
                                }
                            }
                        }
                    }
                    Loader {
                        active: root.model.showsIncompleteBadge
                        visible: active
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: Rectangle {
                            objectName: "incompleteBadge"
                            width: incompleteText.implicitWidth + 10
                            height: incompleteText.implicitHeight + 3
                            radius: height / 2
                            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
                            Text {
                                id: incompleteText
                                anchors.centerIn: parent
                                text: Tr.t("roleplay.chat.incomplete", Tr.revision)
                                textFormat: Text.PlainText
                                font.pixelSize: 9
                                font.weight: Font.DemiBold
                                color: Theme.secondaryText
                            }
                        }
                    }
                }
            }

            // The text bubble, past the avatar and its gap, hugging its text up to 560 points.
            Item {
                objectName: "textBubble"
                readonly property real maxWidth: Math.max(0, Math.min(560, messageRow.width - 36))
                width: Math.min(maxWidth, stack.contentWidth + 26)
                height: stack.implicitHeight + 16
                x: root.isUser ? messageRow.width - 36 - width : 36

                TailedBubbleShape {
                    anchors.fill: parent
                    tailRight: root.isUser
                    tailAtTop: true
                    color: root.bubbleFill
                    strokeColor: root.isDirector ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3) : "transparent"
                    strokeWidth: root.isDirector ? 0.8 : 0
                    backdrop: root.backdrop
                }
                RoleplaySegmentStack {
                    id: stack
                    x: 13
                    y: 8
                    width: parent.width - 26
                    maxWidth: parent.maxWidth - 26
                    chunks: root.model.isNarrator ? null : root.model.chunks
                    textColor: root.textColor
                }
            }

            // Older and newer versions of the line.
            Loader {
                active: root.model.showsPager
                visible: active
                x: 36
                sourceComponent: Row {
                    objectName: "pager"
                    spacing: 6
                    Accessible.role: Accessible.Grouping
                    Accessible.name: Tr.t("roleplay.chat.alternatives", Tr.revision)
                    RoleplayBubbleButton {
                        objectName: "previousButton"
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "chevron.left"
                        size: 12
                        enabled: root.model.canShowPrevious
                        onClicked: root.model.showPrevious()
                    }
                    Text {
                        objectName: "pagerText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.model.pagerText
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                    RoleplayBubbleButton {
                        objectName: "nextButton"
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "chevron.right"
                        size: 12
                        enabled: root.model.canShowNext
                        onClicked: root.model.showNext()
                    }
                }
            }

            // Time, copy, edit and delete under the player's stored lines, shown while hovered.
            Loader {
                active: root.model.showsHoverBar
                visible: active
                anchors.right: parent.right
                anchors.rightMargin: 34
                sourceComponent: Row {
                    objectName: "hoverBar"
                    opacity: root.isHovering ? 1 : 0
                    Accessible.ignored: !root.isHovering
                    Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }

                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 9
                        height: 9
                        symbol: "checkmark"
                        color: Theme.secondaryText
                    }
                    Item { width: 4; height: 1 }
                    Text {
                        objectName: "timeText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.model.timeText
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                    Item { width: 6; height: 1 }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "·"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.tertiaryText
                    }
                    Item { width: 2; height: 1 }
                    RoleplayBubbleButton {
                        objectName: "copyButton"
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: root.model.copied ? "checkmark" : "doc.on.doc"
                        help: Tr.t("chat.action.copy", Tr.revision)
                        onClicked: root.model.copyWithConfirmation()
                    }
                    RoleplayBubbleButton {
                        objectName: "editButton"
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "arrow.counterclockwise"
                        help: Tr.t("roleplay.chat.editResend.help", Tr.revision)
                        enabled: !root.model.isBusy
                        onClicked: root.model.editResend()
                    }
                    RoleplayBubbleButton {
                        objectName: "deleteButton"
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "trash"
                        help: Tr.t("roleplay.chat.deleteFromHere", Tr.revision)
                        enabled: !root.model.isBusy
                        onClicked: root.model.deleteFromHere()
                    }
                }
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: root.openMenu()
    }

    // Made on the first right click: a menu per row would cost every line of a story its items.
    property Menu contextMenu: null
    Component {
        id: menuComponent
        RoleplayBubbleMenu {
            model: root.model
            onSelectTextRequested: root.showingTextSelection = true
        }
    }

    // The sheet exists while it is shown, over the whole window.
    property RoleplayTextSelectionSheet textSelectionSheet: null
    onShowingTextSelectionChanged: {
        if (showingTextSelection && !textSelectionSheet) {
            textSelectionSheet = sheetComponent.createObject(root, { parent: Overlay.overlay })
            textSelectionSheet.open()
        }
    }
    Component {
        id: sheetComponent
        RoleplayTextSelectionSheet {
            text: root.model.content
            onClosed: {
                root.showingTextSelection = false
                root.textSelectionSheet = null
                destroy()
            }
        }
    }
}
