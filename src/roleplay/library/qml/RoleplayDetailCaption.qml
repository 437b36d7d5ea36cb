import QtQuick
import QtQuick.Controls
import Halvern.Ui

// The caption over a part of the character page: a symbol and a semibold secondary title.
Row {
    id: caption
    property string titleKey
    property string symbol
    spacing: 6
    Icon {
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        symbol: caption.symbol
        color: Theme.secondaryText
    }
    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: Tr.t(caption.titleKey, Tr.revision)
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }
}
