import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// A labelled menu of models over rows of {id, name, section}; the row whose id is `current` is
// shown, and choosing one reports its id.
RowLayout {
    id: picker
    property string label
    property var rows: []
    property string current
    signal chosen(string id)

    spacing: 8

    function indexOf(id) {
        for (let i = 0; i < rows.length; ++i)
            if (rows[i].id === id)
                return i
        return -1
    }

    Label {
        Layout.fillWidth: true
        text: picker.label
        color: Theme.text
        elide: Text.ElideRight
    }
    ComboBox {
        objectName: "modelMenu"
        Layout.preferredWidth: 260
        model: picker.rows
        textRole: "name"
        currentIndex: picker.indexOf(picker.current)
        onActivated: index => picker.chosen(picker.rows[index].id)
        delegate: ItemDelegate {
            required property var modelData
            required property int index
            width: ListView.view ? ListView.view.width : implicitWidth
            highlighted: index === picker.indexOf(picker.current)
            contentItem: ColumnLayout {
                spacing: 2
                Label {
                    // A group's title above its first model.
                    visible: modelData.section.length > 0
                             && (index === 0 || picker.rows[index - 1].section !== modelData.section)
                    text: modelData.section
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
                Label {
                    text: modelData.name
                    color: Theme.text
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
    }
}
