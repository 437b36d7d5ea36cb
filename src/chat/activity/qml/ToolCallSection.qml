import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// A titled block of monospaced text, scrolling past 220 pt; the text can be selected and copied.
ColumnLayout {
    id: root

    property string titleKey
    property string text

    spacing: 3

    Text {
        text: Tr.t(root.titleKey, Tr.revision)
        color: Theme.secondaryText
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }
    // The text in pieces created as they scroll into view: a huge input shows in full without
    // laying out one giant text item.
    ListView {
        id: pieces
        objectName: "sectionText"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(220, contentHeight)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: ToolPresentation.chunks(root.text)
        ScrollBar.vertical: ScrollBar {
            // A short text shows no scroll bar; a long one shows it all the time.
            policy: pieces.contentHeight > 220 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        delegate: TextEdit {
            required property string modelData
            width: pieces.width
            text: modelData
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            textFormat: TextEdit.PlainText
            font.family: "monospace"
            font.pixelSize: 12
            color: Theme.text
        }
    }
}
