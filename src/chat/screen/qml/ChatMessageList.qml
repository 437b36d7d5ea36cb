import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// The conversation's messages in a centred column at most 780 wide that opens at its end. A
// short conversation sits at the bottom, next to the composer. While the user stays at the end
// the list follows a streaming reply; scrolling up stops that and shows the jump button.
ListView {
    id: list

    property ChatView view
    // What draws each message: the message bubble by default.
    property Component bubble: defaultBubble
    readonly property real columnWidth: Math.min(width - 24, 780)
    readonly property alias follow: tracker

    objectName: "messageList"
    clip: true
    spacing: 14
    boundsBehavior: Flickable.StopAtBounds
    bottomMargin: 10
    // Short content is pushed down to the bottom edge.
    topMargin: Math.max(10, height - contentHeight - bottomMargin)
    reuseItems: false
    cacheBuffer: 400
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    model: MessageListModel {
        id: rows
        view: list.view
    }

    Component {
        id: defaultBubble
        ChatMessageBubble {
            chatView: list.view
        }
    }

    delegate: ChatMessageRow {
        x: (list.width - width) / 2
        width: list.columnWidth
        bubble: list.bubble
        showsSummaryDivider: messageID === rows.summaryDividerID
        onViewSummary: if (list.view) list.view.showingSummary = true
    }

    footer: Item {
        objectName: "compactingNotice"
        width: list.width
        height: visible ? notice.implicitHeight + 12 + list.spacing : 0
        visible: list.view !== null && list.view.isCompacting

        Row {
            id: notice
            anchors.horizontalCenter: parent.horizontalCenter
            y: 6 + list.spacing
            spacing: 6
            BusyIndicator {
                width: 16
                height: 16
                running: parent.parent.visible
            }
            Label {
                text: Tr.t("chat.summary.compacting", Tr.revision)
                color: Theme.secondaryText
                font.pixelSize: 11
            }
        }
    }

    FollowTracker {
        id: tracker
        view: list.view
    }

    function observe() {
        tracker.observe(contentY - originY, height, contentHeight + bottomMargin)
    }
    function scrollToEnd() {
        positionViewAtEnd()
    }

    onContentYChanged: observe()
    onHeightChanged: observe()
    // While following, growth of the streaming reply keeps its newest line in view, and so does
    // the growth when it finishes (its actions row appears) if the end was in view. The sample is
    // taken first, so a move up that arrives together with the growth stops following instead.
    onContentHeightChanged: {
        const wasAtBottom = view && view.isAtBottom
        observe()
        if (view && view.autoFollow && (view.isGenerating || wasAtBottom)) {
            scrollToEnd()
            observe()
        }
    }
    // Rows laid out after a tick (the reply's new height) are followed once the layout settles.
    onOriginYChanged: if (view && view.autoFollow && view.isGenerating) Qt.callLater(list.scrollToEnd)
    onCountChanged: if (view && view.autoFollow) Qt.callLater(list.scrollToEnd)
    Component.onCompleted: scrollToEnd()

    Connections {
        target: list.view ? list.view.ticker : null
        function onTickChanged() {
            if (list.view.autoFollow)
                list.scrollToEnd()
        }
    }

    AbstractButton {
        id: jump
        objectName: "jumpToBottom"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 8
        anchors.bottomMargin: 8
        width: 44
        height: 44
        visible: scale > 0.01
        scale: list.view && !list.view.isAtBottom ? 1 : 0.00001
        opacity: scale
        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        Accessible.name: Tr.t("chat.scrollToBottom", Tr.revision)

        background: Item {}
        contentItem: Item {
            Rectangle {
                anchors.centerIn: parent
                width: 34
                height: 34
                radius: 17
                color: Theme.surface
                border.width: 0.5
                border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)
                Icon {
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    symbol: "arrow.down"
                    color: Theme.text
                }
            }
        }
        onClicked: {
            tracker.resumeFollowing()
            list.scrollToEnd()
        }
    }
}
