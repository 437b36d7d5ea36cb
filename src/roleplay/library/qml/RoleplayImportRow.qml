import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// One character found by the import: a tick, its picture, name, format, summary, the name it
// will be saved under when that differs, and the parser's warnings. A click toggles the tick.
ItemDelegate {
    id: row
    required property var modelData
    signal toggled(string id)

    objectName: "importRow_" + modelData.name
    padding: 4
    Accessible.selected: modelData.selected
    background: Item {}
    onClicked: row.toggled(modelData.id)

    contentItem: RowLayout {
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            symbol: row.modelData.selected ? "checkmark.circle.fill" : "circle"
            color: row.modelData.selected ? Theme.accent : Theme.secondaryText
        }
        RoleplayAvatarView {
            Layout.alignment: Qt.AlignTop
            name: row.modelData.name
            avatar: row.modelData.avatar
            size: 40
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                spacing: 6
                Label {
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: Theme.text
                    elide: Text.ElideRight
                    Layout.maximumWidth: row.width - 120
                }
                Label {
                    text: Tr.t(row.modelData.formatKey, Tr.revision)
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                    leftPadding: 6
                    rightPadding: 6
                    topPadding: 1
                    bottomPadding: 1
                    background: Rectangle {
                        radius: height / 2
                        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.09)
                    }
                }
            }
            Label {
                Layout.fillWidth: true
                visible: row.modelData.summary.length > 0
                text: row.modelData.summary
                textFormat: Text.PlainText
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                color: Theme.secondaryText
            }
            Label {
                objectName: "renamedNotice"
                Layout.fillWidth: true
                visible: row.modelData.renamedText.length > 0
                text: row.modelData.renamedText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: "#e8870e"
            }
            Repeater {
                model: row.modelData.warnings
                delegate: RowLayout {
                    required property string modelData
                    Layout.fillWidth: true
                    spacing: 4
                    Icon {
                        Layout.preferredWidth: 12
                        Layout.preferredHeight: 12
                        symbol: "exclamationmark.triangle"
                        color: "#e8870e"
                    }
                    Label {
                        Layout.fillWidth: true
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 11
                        color: "#e8870e"
                    }
                }
            }
        }
    }
}
