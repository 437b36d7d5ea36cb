import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// One long text of the character under its own header: a field that starts at `spec.lines`
// lines and grows with its text up to `spec.maxLines`, then scrolls.
RoleplayFormSection {
    id: section
    required property RoleplayCharacterEditor view
    // {field, header, footer, placeholder, lines, maxLines}
    required property var spec

    readonly property real lineHeight: 20
    header: Tr.t(spec.header, Tr.revision)
    footer: Tr.t(spec.footer, Tr.revision)

    ScrollView {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(Math.max(section.spec.lines * section.lineHeight, editor.implicitHeight),
                                         section.spec.maxLines * section.lineHeight)
        contentWidth: availableWidth
        RoleplayTextEditor {
            id: editor
            objectName: section.spec.field + "Field"
            width: parent.width
            minHeight: section.spec.lines * section.lineHeight
            placeholder: Tr.t(section.spec.placeholder, Tr.revision)
            text: section.view[section.spec.field]
            onTextChanged: section.view[section.spec.field] = text
        }
    }
}
