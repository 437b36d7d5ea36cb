import QtQuick

// A slice of a panel card, so that a card can be drawn by consecutive list rows: the first
// slice carries the rounded top, the last the rounded bottom, those between only the sides.
Item {
    id: piece

    property bool opensCard: true
    property bool closesCard: true
    // Past the corner radius, so a cut-off edge shows neither corner nor border.
    readonly property real overhang: 12

    clip: !(opensCard && closesCard)

    PanelCard {
        width: piece.width
        y: piece.opensCard ? 0 : -piece.overhang
        height: piece.height + (piece.opensCard ? 0 : piece.overhang) + (piece.closesCard ? 0 : piece.overhang)
    }
}
