import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// The story's lines, newest at the bottom: the summary, the first-load indicator, one bubble per
// visible message, then the typing row and the offered next step. Rows are built only near the
// visible part; the list opens at its end and follows it while the reader is near it.
ListView {
    id: list
    objectName: "messageList"

    required property RoleplayChatView view

    readonly property real columnWidth: Math.min(width, 820)
    readonly property real sideInset: (width - columnWidth) / 2 + 16

    model: view.messages
    // The gap between rows belongs to the lower row rather than to the list: with the list's own
    // spacing, a row that ends less than the gap above the built range is made and released
    // on every layout, and a row that settles its height after it is made (a bubble filling
    // its text) asks for the next layout, which never ends while the reader drags.
    readonly property real rowGap: 14
    spacing: 0
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    topMargin: 12
    // The last 12 pt below the rows belong to the bottom row, so that bringing that row into
    // view shows them too.
    bottomMargin: 0
    ScrollBar.vertical: ScrollBar {}

    // What lies below the visible part: measured from the last row when it is built, else
    // from the list's estimate.
    function reportGeometry() {
        const last = opened ? bottomRowItem : null
        if (last)
            view.updateScrollGeometry(last.y + last.height + bottomMargin, contentY, height)
        else if (!opened || moving)
            view.updateScrollGeometry(contentHeight + topMargin + bottomMargin, contentY - originY + topMargin, height)
        // Otherwise the rows near the end are being rebuilt: their place is not known yet, and
        // the reader has not moved.
    }
    // Rows shorter than the view sit at its lower edge. Set after layout rather than bound, as
    // the margin itself moves the content.
    function placeShortContent() {
        const inset = Math.max(12, height - contentHeight - 12)
        if (Math.abs(inset - topMargin) > 0.5) {
            topMargin = inset
            if (view.isNearBottom)
                showEnd()
        }
    }
    // Brings the end into view; once more after the rows that came into view took their heights.
    function showEnd() {
        positionViewAtEnd()
        followedY = contentY
        settle.restart()
    }
    function settleAtEnd() {
        if (count === 0)
            return
        positionViewAtEnd()
        followedY = contentY
        reportGeometry()
    }
    function showsEnd() {
        const last = bottomRowItem
        return last !== null && last.y + last.height <= contentY + height + 0.5 && last.y >= contentY
    }
    property bool opened: false
    // A placement of the end or of short content is still to run; tests wait for it to end.
    readonly property bool settling: settle.running || placement.running
    // Whether the last request to show the end came from streamed text, and where that put the
    // content.
    property bool following: false
    property real followedY: NaN
    // The delegate of the bottom row while it is built (it is always the last row).
    property var bottomRowItem: null
    function openAtEnd() {
        if (opened || height <= 0 || count === 0)
            return
        opened = true
        settle.restart()
    }
    // The next turn of the event loop, while the list still exists.
    Timer {
        id: settle
        interval: 0
        onTriggered: list.settleAtEnd()
    }
    Timer {
        id: placement
        interval: 0
        onTriggered: list.placeShortContent()
    }
    onContentYChanged: reportGeometry()
    // Growth is followed on the view's word (streamed text, new lines, reloads); until that
    // scroll ran, the growth says nothing about where the reader is.
    onContentHeightChanged: {
        // While streamed text is followed the end is kept in view in the same frame as the
        // growth, so the window is redrawn once per new line instead of once more after it.
        // Only from where the list last put the end: a reader's scroll moves the content (and the
        // rows it builds change this height) before the list hears where the reader went.
        if (opened && following && view.isNearBottom && !moving && contentY === followedY) {
            positionViewAtEnd()
            followedY = contentY
        }
        if (!settle.running)
            reportGeometry()
        placement.restart()
    }
    onHeightChanged: {
        if (opened && view.isNearBottom)
            settle.restart()
        if (!settle.running)
            reportGeometry()
        placement.restart()
        openAtEnd()
    }
    onCountChanged: openAtEnd()
    Component.onCompleted: openAtEnd()

    Connections {
        target: list.view
        function onScrollToBottomRequested(animated) {
            list.following = !animated
            list.showEnd()
        }
    }

    delegate: Item {
        id: row
        required property int index
        required property int kind
        required property string rowID
        required property int revision

        width: list.width
        height: loader.item ? topGap + loader.item.implicitHeight : 0
        readonly property real topGap: index > 0 ? list.rowGap : 0
        // Anchored to the end: a row at the end that grows (a reply laid out anew) keeps the
        // end in view while the reader is there.
        onHeightChanged: if (list.opened && index >= list.count - 3 && list.view.isNearBottom) settle.restart()

        Loader {
            id: loader
            x: list.sideInset
            y: row.topGap
            width: list.columnWidth - 32
            // The row kinds in the list model's order: summary, loading, message, typing, opening,
            // retry, continue, bottom.
            sourceComponent: {
                switch (row.kind) {
                case 0: return summaryRow
                case 1: return loadingRow
                case 2: return messageRow
                case 3: return typingRow
                case 4: return openingRow
                case 5: return retryRow
                case 6: return continueRow
                }
                return bottomRow
            }
        }

        Component {
            id: messageRow
            RoleplayMessageBubble {
                id: bubble
                objectName: "bubble-" + row.rowID
                width: loader.width
                function fill() { list.model.fillBubble(bubble.model, row.index) }
                Component.onCompleted: fill()
                Connections {
                    target: row
                    function onRevisionChanged() { bubble.fill() }
                    function onIndexChanged() { bubble.fill() }
                }
                Connections {
                    target: bubble.model
                    function onAvatarTapped() { list.view.tapAvatar(row.rowID) }
                    function onRegenerateRequested() { list.view.requestRegenerate(row.rowID) }
                    function onDeleteFromHereRequested() { list.view.requestDeleteFromHere(row.rowID) }
                    function onEditResendRequested() { list.view.editAndResend(row.rowID) }
                    function onShowAlternativeRequested(index) { list.view.showAlternative(row.rowID, index) }
                }
            }
        }
        Component {
            id: summaryRow
            AbstractButton {
                objectName: "summaryRow"
                padding: 12
                onClicked: list.view.showingMemory = true
                background: Rectangle {
                    radius: 12
                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07 * 0.6)
                }
                contentItem: Column {
                    id: summaryColumn
                    spacing: 4
                    Row {
                        spacing: 4
                        Icon {
                            width: 12
                            height: 12
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "text.alignleft"
                            color: Theme.secondaryText
                        }
                        Text {
                            text: Tr.t("roleplay.chat.summary", Tr.revision)
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Theme.secondaryText
                        }
                    }
                    Text {
                        width: parent.width
                        text: list.model.summary
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                }
            }
        }
        Component {
            id: loadingRow
            Item {
                implicitHeight: 40 + busy.implicitHeight
                Spinner {
                    id: busy
                    y: 40
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: true
                    color: Theme.secondaryText
                }
            }
        }
        Component {
            id: typingRow
            RoleplayTypingIndicator {
                objectName: "typingRow"
                name: list.model.typingName
                avatar: list.model.typingAvatar
            }
        }
        Component {
            id: openingRow
            Column {
                objectName: "openingRow"
                topPadding: 24
                bottomPadding: 24
                spacing: 10
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: Tr.t("roleplay.opening.hint", Tr.revision)
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }
                RoleplaySymbolButton {
                    objectName: "writeOpeningButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    highlighted: true
                    symbol: "theatermasks"
                    text: Tr.t("roleplay.opening.write", Tr.revision)
                    onClicked: list.view.writeOpening()
                }
            }
        }
        Component {
            id: retryRow
            Item {
                implicitHeight: retryButton.implicitHeight
                RoleplaySymbolButton {
                    id: retryButton
                    objectName: "retryButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "arrow.clockwise"
                    text: Tr.t("roleplay.chat.retryReply", Tr.revision)
                    onClicked: list.view.retryReply()
                }
            }
        }
        Component {
            id: continueRow
            Item {
                implicitHeight: continueButton.implicitHeight
                RoleplaySymbolButton {
                    id: continueButton
                    objectName: "continueButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    highlighted: true
                    symbol: "play.fill"
                    text: Tr.t("roleplay.chat.continue", Tr.revision)
                    onClicked: list.view.continueStory()
                }
            }
        }
        Component {
            id: bottomRow
            Item {
                objectName: "bottomRow"
                implicitHeight: 4 + 12
                Component.onCompleted: list.bottomRowItem = row
                Component.onDestruction: if (list.bottomRowItem === row) list.bottomRowItem = null
            }
        }
    }
}
