import QtQuick
import Halvern.Ui
import Halvern.Roleplay

// A narrator passage: a small "narrator" label, then the whole text as literal prose beside an
// accent bar. No avatar, badges, pager or hover bar.
Column {
    id: root

    required property RoleplayMessageBubbleModel model

    spacing: 6
    topPadding: 4
    bottomPadding: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: Tr.t("roleplay.narrator", Tr.revision) + " " + model.settledContent

    Row {
        spacing: 4
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            width: 11
            height: 11
            symbol: "text.book.closed"
            color: Theme.secondaryText
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: Tr.t("roleplay.narrator", Tr.revision)
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
    }
    Item {
        width: root.width
        height: prose.implicitHeight
        Rectangle {
            objectName: "narratorBar"
            width: 2.5
            height: parent.height
            radius: 1.25
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.45)
        }
        RoleplaySegmentStack {
            id: prose
            objectName: "narratorText"
            x: 12
            width: Math.max(0, root.width - 12)
            maxWidth: Math.min(620, width)
            chunks: root.model.isNarrator ? root.model.chunks : null
            lineHeight: 14 + 8
            textColor: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.85)
        }
    }
}
