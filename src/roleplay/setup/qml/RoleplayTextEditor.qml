import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A multi-line field with a placeholder that shows only while the text is exactly empty (one
// space hides it) and lets clicks through to the editor.
Item {
    id: editor
    property alias text: area.text
    property string placeholder
    property real minHeight: 64

    implicitHeight: Math.max(minHeight, area.implicitHeight)

    TextArea {
        id: area
        objectName: "editorArea"
        anchors.fill: parent
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        selectByMouse: true
        color: Theme.text
        leftPadding: 5
        rightPadding: 5
        background: Item {}
    }
    Label {
        objectName: "editorPlaceholder"
        visible: area.text.length === 0
        x: 5 + area.leftPadding
        y: area.topPadding
        width: parent.width - x - 5
        wrapMode: Text.WordWrap
        text: editor.placeholder
        color: Theme.tertiaryText
        font: area.font
    }
}
