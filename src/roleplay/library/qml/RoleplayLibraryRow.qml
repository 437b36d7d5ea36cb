import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// One character of the library list: avatar, name with its badges, and a two-line summary;
// a click selects it and the context menu starts, edits, exports or deletes it.
ItemDelegate {
    id: row
    required property var modelData
    property bool selected: false
    signal chosen(string id)
    signal startStory(string id)
    signal edit(string id)
    signal exportOne(string id)
    signal deleteOne(string id)

    objectName: "libraryRow_" + modelData.id
    highlighted: selected
    topPadding: 5 + 4
    bottomPadding: 5 + 4
    leftPadding: 12
    rightPadding: 12
    Accessible.selected: selected
    onClicked: row.chosen(modelData.id)

    background: Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 8
        color: row.selected ? Theme.accent
             : row.hovered ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.05) : "transparent"
    }

    contentItem: RowLayout {
        spacing: 12
        Item {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 40
            implicitHeight: 40
            RoleplayAvatarView {
                anchors.fill: parent
                name: row.modelData.name
                avatar: row.modelData.avatar
                size: 40
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 0.5
                border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 3
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    Layout.maximumWidth: row.availableWidth - 52 - 110
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: row.selected ? "white" : Theme.text
                }
                RoleplayLibraryBadge {
                    titleKey: row.modelData.genderKey
                    prominent: row.selected
                }
                RoleplayLibraryBadge {
                    objectName: "temporaryBadge"
                    titleKey: row.modelData.temporary ? "roleplay.library.temporary" : ""
                    prominent: row.selected
                }
                Item { Layout.fillWidth: true }
            }
            Label {
                Layout.fillWidth: true
                visible: row.modelData.summary.length > 0
                text: row.modelData.summary
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
                color: row.selected ? Qt.rgba(1, 1, 1, 0.8) : Theme.secondaryText
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: contextMenu.popup()
    }
    Menu {
        id: contextMenu
        SymbolMenuItem {
            text: Tr.t("roleplay.library.startStory", Tr.revision)
            symbol: "book"
            onTriggered: row.startStory(row.modelData.id)
        }
        SymbolMenuItem {
            text: Tr.t("roleplay.library.edit", Tr.revision)
            symbol: "square.and.pencil"
            onTriggered: row.edit(row.modelData.id)
        }
        SymbolMenuItem {
            text: Tr.t("roleplay.export.one", Tr.revision)
            symbol: "square.and.arrow.up"
            onTriggered: row.exportOne(row.modelData.id)
        }
        SymbolMenuItem {
            text: Tr.t("common.delete", Tr.revision)
            symbol: "trash"
            tint: Theme.destructive
            onTriggered: row.deleteOne(row.modelData.id)
        }
    }
}
