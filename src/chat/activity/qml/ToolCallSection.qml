import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
    ScrollView {
        id: scroller
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(220, body.implicitHeight)
        clip: true
        // A short text shows no scroll bar; a long one shows it all the time.
        ScrollBar.vertical.policy: body.implicitHeight > 220 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        TextEdit {
            id: body
            objectName: "sectionText"
            width: scroller.availableWidth
            text: root.text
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
