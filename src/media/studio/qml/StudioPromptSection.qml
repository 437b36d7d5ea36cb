import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// The form section of the prompt: the header "studio.prompt" over the editor.
StudioFormSection {
    id: section

    property string text
    property bool isFocused: false
    property string placeholder
    signal edited(string text)
    signal focusEdited(bool focused)

    insetTop: 8
    insetBottom: 8
    header: Label {
        text: Tr.t("studio.prompt", Tr.revision)
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }
    StudioPromptEditor {
        objectName: "promptSectionEditor"
        Layout.fillWidth: true
        text: section.text
        isFocused: section.isFocused
        placeholder: section.placeholder
        onEdited: value => section.edited(value)
        onFocusEdited: focused => section.focusEdited(focused)
    }
}
