import QtQuick
import QtQuick.Controls
import Halvern.Ui

// A multi-line prompt editor with its placeholder where the first line begins. `isFocused`
// follows the keyboard focus both ways.
Item {
    id: root

    property string text
    property bool isFocused: false
    // Shown verbatim while the text is empty.
    property string placeholder
    signal edited(string text)
    signal focusEdited(bool focused)

    implicitHeight: Math.max(96, editor.implicitHeight)
    implicitWidth: 200

    TextArea {
        id: editor
        objectName: "promptEditor"
        anchors.fill: parent
        leftPadding: 5
        rightPadding: 5
        topPadding: 1
        bottomPadding: 1
        wrapMode: TextEdit.Wrap
        verticalAlignment: TextEdit.AlignTop
        color: Theme.text
        background: null
        text: root.text
        onTextChanged: if (text !== root.text) root.edited(text)
        onActiveFocusChanged: if (activeFocus !== root.isFocused) root.focusEdited(activeFocus)
    }
    // Dropping the bound focus takes the keyboard focus from the editor.
    onIsFocusedChanged: {
        if (isFocused && !editor.activeFocus)
            editor.forceActiveFocus()
        else if (!isFocused && editor.activeFocus)
            editor.focus = false
    }
    Label {
        objectName: "promptPlaceholder"
        visible: root.text.length === 0
        x: 9 - 4
        y: 8 - 7
        width: parent.width - 18
        leftPadding: 4
        topPadding: 7
        text: root.placeholder
        wrapMode: Text.Wrap
        color: Theme.tertiaryText
        // Clicks reach the editor below.
        enabled: false
    }
}
