import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// A composer's text field over the screen's draft. It grows with its text from `minLines` to
// `maxLines` lines, then scrolls inside. Return sends (through the composer's actions),
// Shift+Return breaks the line, and a Return that belongs to an input-method composition is
// left to the input method. Tab and Shift+Tab move the focus on and back, as in a form. Ctrl+V
// attaches files and images from the clipboard.
ScrollView {
    id: root

    property ChatView view
    property ComposerActions actions
    property int minLines: 1
    property int maxLines: 6
    property string placeholderKey: "chat.composer.placeholder"
    property real fontSize: 14
    readonly property alias textArea: area
    readonly property int shownLines: Math.min(Math.max(area.lineCount, minLines), maxLines)

    implicitHeight: Math.max(29, shownLines * metrics.height + area.topPadding + area.bottomPadding)
    clip: true
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    FontMetrics {
        id: metrics
        font: area.font
    }

    TextArea {
        id: area
        objectName: "composerField"
        wrapMode: TextEdit.Wrap
        background: null
        font.pixelSize: root.fontSize
        color: Theme.text
        placeholderText: Tr.t(root.placeholderKey, Tr.revision)
        placeholderTextColor: Theme.tertiaryText
        leftPadding: 12
        rightPadding: 12
        topPadding: 7
        bottomPadding: 7
        Accessible.name: placeholderText
        // Tab moves the focus on, as from any field of a form (a text area would type it).
        FieldTab.movesFocus: true

        Component.onCompleted: {
            text = root.view ? root.view.draft : ""
            root.takeFocusIfComposing()
        }
        onTextChanged: if (root.view && root.view.draft !== text) root.view.draft = text
        // A field leaving the screen (the start page's, once the first message is sent), or
        // handing the focus to the composer shown in its place, keeps the composer focused.
        onActiveFocusChanged: {
            if (!root.view || root.view.isComposerFocused === activeFocus)
                return
            const next = Window.activeFocusItem
            if (!activeFocus && (!root.visible || (next && next !== area && next.objectName === "composerField")))
                return
            root.view.isComposerFocused = activeFocus
        }

        Keys.onPressed: (event) => {
            // Ctrl+V with files or an image on the clipboard attaches them; text pastes as usual.
            if (intake.pasteKey(event.key, event.modifiers, area.activeFocus)) {
                event.accepted = true
                return
            }
            if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                return
            if (event.modifiers & Qt.ShiftModifier)
                return // the default inserts the line break
            event.accepted = true
            if (root.actions)
                root.actions.submit(area.preeditText.length > 0)
        }
    }

    onVisibleChanged: takeFocusIfComposing()
    function takeFocusIfComposing() {
        if (root.visible && root.view && root.view.isComposerFocused && !area.activeFocus)
            area.forceActiveFocus()
    }

    AttachmentIntake {
        id: intake
        view: root.view
    }

    Connections {
        target: root.view
        function onDraftChanged() {
            if (area.text !== root.view.draft) {
                area.text = root.view.draft
                // A completed command (or a message taken back for editing) continues at its end.
                area.cursorPosition = area.length
            }
        }
        function onComposerFocusRequested() { root.takeFocusIfComposing() }
        function onIsComposerFocusedChanged() {
            if (!root.visible)
                return
            if (root.view.isComposerFocused && !area.activeFocus)
                area.forceActiveFocus()
            else if (!root.view.isComposerFocused && area.activeFocus)
                area.focus = false
        }
    }
}
