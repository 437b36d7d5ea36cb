import QtQuick
import Halvern.Ui

// A line's segments stacked one per line: dialogue in the bubble's font and colour, actions
// smaller and dimmer, already between full-width parentheses. Always literal text.
Column {
    id: root

    // [{isAction, text}] as the bubble model gives them.
    property var segments: []
    property color textColor: Theme.text
    property real bodySize: 14
    property real maxWidth: 534
    // The widest segment unwrapped, up to maxWidth: the bubble hugs its text.
    readonly property real contentWidth: {
        let widest = 0
        for (let i = 0; i < repeater.count; ++i) {
            const item = repeater.itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth)
        }
        return Math.min(widest, maxWidth)
    }

    spacing: 4

    Repeater {
        id: repeater
        model: root.segments
        delegate: Text {
            required property var modelData
            objectName: modelData.isAction ? "actionSegment" : "dialogueSegment"
            width: Math.min(implicitWidth, root.maxWidth)
            text: modelData.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: modelData.isAction ? root.bodySize - 1 : root.bodySize
            color: modelData.isAction ? Theme.secondaryText : root.textColor
        }
    }
}
