import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// The conversation's messages in a centred column at most 780 wide that opens at its end. The
// rows come newest first and are laid out from the bottom up: the list opens at the end making
// only the rows in view, a short conversation sits at the bottom next to the composer, and a
// streaming reply grows upwards from a fixed bottom edge, so following it needs no scrolling.
// Scrolling up stops following and shows the jump button; what is being read then stays put.
ListView {
    id: list

    property ChatView view
    property ChatTypography typography: null
    readonly property real columnWidth: Math.min(width - 24, 780)
    readonly property alias follow: tracker
    // The conversation's messages, counted before any row is made.
    readonly property int messageCount: rows.count

    objectName: "messageList"
    clip: true
    spacing: 14
    verticalLayoutDirection: ListView.BottomToTop
    boundsBehavior: Flickable.StopAtBounds
    topMargin: 10
    bottomMargin: 10
    reuseItems: false
    // Rows beyond the view are made ahead for scrolling, but not for the frame that opens a
    // conversation: its rows in view come first, the band above them in the frames after.
    cacheBuffer: opened.passed ? 400 : 0
    NextFrameLatch {
        id: opened
        window: list.Window.window
    }
    onViewChanged: opened.reset()
    // The list's default highlight would glide after the current row, the newest, for as long as
    // a streaming reply moves it: a frame drawn every vsync for the whole reply.
    highlightFollowsCurrentItem: false
    ScrollBar.vertical: ScrollBar {
        id: scrollBar
        policy: ScrollBar.AsNeeded
    }

    // Rows are made only once the list has a width: made narrower, each would measure zero high
    // and the list would make every row of the conversation to fill itself.
    model: columnWidth > 0 ? rows : null

    MessageListModel {
        id: rows
        view: list.view
    }

    delegate: ChatMessageRow {
        x: (list.width - width) / 2
        width: list.columnWidth
        chatView: list.view
        typography: list.typography
        showsSummaryDivider: messageID === rows.summaryDividerID
        onViewSummary: if (list.view) list.view.showingSummary = true
    }

    // The header stands after the newest row, at the bottom: the compacting notice, and under
    // it the room of the mascot, which reaches 37 points up from the bottom area into the list,
    // so that the newest lines end above it.
    header: Column {
        width: list.width
        Item {
            objectName: "compactingNotice"
            width: list.width
            height: visible ? notice.implicitHeight + 12 + list.spacing : 0
            visible: list.view !== null && list.view.isCompacting

            Row {
                id: notice
                anchors.horizontalCenter: parent.horizontalCenter
                y: 6 + list.spacing
                spacing: 6
                Spinner {
                    width: 16
                    height: 16
                    running: parent.parent.visible
                    color: Theme.secondaryText
                }
                Label {
                    text: Tr.t("chat.summary.compacting", Tr.revision)
                    color: Theme.secondaryText
                    font.pixelSize: 11
                }
            }
        }
        Item {
            objectName: "mascotRoom"
            width: list.width
            height: 37
        }
    }

    FollowTracker {
        id: tracker
        view: list.view
        onEndMoved: list.scrollToEnd()
    }

    // Where the view and its origin stood at the last reading. The view moved for the user when
    // it moved on its own, or while being dragged, flicked, wheeled or scrolled by its bar; a move
    // that comes with a new origin and none of these is the list placing rows whose height changed.
    property real observedContentY: 0
    property real observedOriginY: 0
    // A wheel's or flick's movement that began and ended between two readings (a busy event
    // loop runs the readings late) still counts as the user's.
    property bool movedByUserSinceObserved: false
    onMovingChanged: if (moving) movedByUserSinceObserved = true
    function observe() {
        const moved = contentY !== observedContentY
                      && (originY === observedOriginY || moving || scrollBar.pressed || movedByUserSinceObserved)
        movedByUserSinceObserved = moving
        observedContentY = contentY
        observedOriginY = originY
        tracker.observe(contentY - originY, height, contentHeight + bottomMargin, moved)
    }
    // The end of the conversation is the start of this bottom-up list.
    function scrollToEnd() {
        positionViewAtBeginning()
    }
    // While the user reads further up, what is being read stays where it is.
    ReadingAnchor {
        list: list
        active: list.view !== null && !list.view.autoFollow
    }

    // Observed once the list has settled: its position, origin and content height change one
    // by one when a row's height changes, and a sample taken between them reads as a scroll up.
    onContentYChanged: Qt.callLater(list.observe)
    // The band under the list grew or shrank (the permission bar, the banner, the composer):
    // while following, the end stays in view; the list keeps its top edge by itself.
    onHeightChanged: {
        if (view && view.autoFollow)
            scrollToEnd()
        Qt.callLater(list.observe)
    }
    onContentHeightChanged: Qt.callLater(list.observe)
    onOriginYChanged: Qt.callLater(list.observe)
    onCountChanged: if (view && view.autoFollow) Qt.callLater(list.scrollToEnd)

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
