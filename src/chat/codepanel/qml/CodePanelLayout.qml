import QtQuick
import QtQuick.Window
import Halvern.Chat
import Halvern.Ui

// Places the code panel beside the chat: the chat keeps at least 420 points, the panel its
// remembered width (280…560), resized with the thin handle on its leading edge, sliding in from
// and out to the trailing edge. The chat content goes in as children.
Item {
    id: layout

    property bool isPresented: false
    // The panel's file and its properties: named by file, the panel's screens are read when it
    // first shows, not with every chat screen. The properties are set once, when the panel is
    // made: a value that changes goes in as a Qt.binding.
    property url panelSource
    property var panelProperties: ({})
    default property alias content: chatArea.data
    readonly property alias widthModel: widthModel
    readonly property Item panelItem: panelLoader.item

    CodePanelWidth { id: widthModel }

    // 1 while the panel is shown, 0 while hidden; the slide and the fade follow it.
    property real presence: isPresented ? 1 : 0
    Behavior on presence { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

    // The chat's least width, and the least the whole layout needs: the window grows its own
    // minimum to hold it, so the panel never lies over the chat. What the screen leaves right
    // of the layout's left edge caps it (a scale factor of 2 halves the screen), or the window's
    // content would be laid out past its right edge.
    readonly property real minimumChatWidth: 420
    readonly property real leftInWindow: { layout.width; layout.x; return layout.mapToItem(null, 0, 0).x }
    readonly property real roomOnScreen: Math.min(Screen.width, Screen.desktopAvailableWidth) - leftInWindow
    readonly property real minimumWidth: widthModel.leastLayoutWidth(isPresented, roomOnScreen)
    // The remembered width, narrowed while the window leaves less room (never under 280 while
    // the chat keeps its least width).
    readonly property real panelWidth: widthModel.fittedPanelWidth(widthModel.shownWidth, width)
    readonly property real panelSpace: panelWidth * presence

    Item {
        id: chatArea
        objectName: "chatArea"
        x: 0
        width: Math.max(Math.min(layout.minimumChatWidth, layout.width - layout.panelWidth), layout.width - layout.panelSpace)
        height: parent.height
    }

    Item {
        id: panelHolder
        objectName: "codePanelHolder"
        x: layout.width - layout.panelSpace
        width: layout.panelWidth
        height: parent.height
        visible: layout.presence > 0
        opacity: layout.presence
        clip: true

        FileLoader {
            id: panelLoader
            anchors.fill: parent
            active: layout.isPresented || layout.presence > 0
            file: layout.panelSource
            properties: layout.panelProperties
        }

        // The handle: 8 points wide, straddling the boundary, its line strong while hovered or dragged.
        MouseArea {
            id: handle
            objectName: "codePanelHandle"
            x: -4
            width: 8
            height: parent.height
            hoverEnabled: true
            cursorShape: Qt.SplitHCursor
            preventStealing: true
            property real startX: 0
            property bool moved: false
            onContainsMouseChanged: widthModel.isHoveringHandle = containsMouse
            onPressed: (mouse) => {
                startX = mapToGlobal(mouse.x, 0).x
                moved = false
            }
            onPositionChanged: (mouse) => {
                if (!pressed)
                    return
                const translation = mapToGlobal(mouse.x, 0).x - startX
                if (!moved && Math.abs(translation) < 1)
                    return
                moved = true
                widthModel.dragChanged(translation)
            }
            onReleased: if (moved) widthModel.dragEnded()
            onCanceled: if (moved) widthModel.dragEnded()

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: widthModel.handleActive ? 2 : 1
                height: parent.height
                color: widthModel.handleActive ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6)
                                               : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)
            }
        }
    }
}
