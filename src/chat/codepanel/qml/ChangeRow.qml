import QtQuick
import Halvern.Chat

// One row of the changes list: a turn's header, or one changed file of an open turn, drawn as
// a slice of that turn's card. Made by the list view only while the row is near the screen.
Item {
    id: delegate

    required property string rowKind
    required property var row
    property MacCodePanel panel
    // The space between one turn's card and the next.
    readonly property real gap: rowKind === "turn" && !row.isFirst ? 8 : 0

    implicitHeight: gap + (loader.item ? loader.item.implicitHeight : 0)
    height: implicitHeight

    Loader {
        id: loader
        y: delegate.gap
        width: delegate.width
        height: item ? item.implicitHeight : 0
        // A row never changes its kind: its key includes it.
        sourceComponent: delegate.rowKind === "turn" ? turnHeader : fileRow
    }

    Component {
        id: turnHeader
        TurnCard {
            panel: delegate.panel
            turn: delegate.row
        }
    }

    Component {
        id: fileRow
        CardPiece {
            readonly property real topInset: delegate.row.isFirst ? 4 : 0
            opensCard: false
            closesCard: delegate.row.isLast
            implicitHeight: topInset + fileChange.implicitHeight + (delegate.row.isLast ? 4 : 0)
            FileChangeRow {
                id: fileChange
                x: 4
                y: parent.topInset
                width: parent.width - 8
                height: implicitHeight
                panel: delegate.panel
                turnID: delegate.row.turnID
                file: delegate.row
                canUndo: delegate.row.canUndo
            }
        }
    }
}
