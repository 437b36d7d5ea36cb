import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// The library characters to choose from, with a search field, an optional row for choosing
// nobody, and an empty-search note. `done` asks the host to go back (single choice and the
// none row close the page).
Item {
    id: page
    objectName: "rolePickerPage"
    required property RoleplayRolePicker picker
    signal done()

    // Runs in the page's own scope: a choice rebuilds the rows, so the clicked row may be gone
    // before its handler would finish.
    function choose(id) {
        if (picker.toggle(id))
            done()
    }
    function chooseNone() {
        if (picker.selectNone())
            done()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        TextField {
            objectName: "roleSearch"
            Layout.fillWidth: true
            placeholderText: Tr.t("roleplay.library.search", Tr.revision)
            text: page.picker.query
            onTextEdited: page.picker.query = text
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 14

                RoleplayFormSection {
                    objectName: "noneSection"
                    Layout.fillWidth: true
                    visible: page.picker.showsNoneRow
                    ItemDelegate {
                        objectName: "noneRow"
                        Layout.fillWidth: true
                        padding: 4
                        Accessible.selected: page.picker.selection.length === 0
                        background: Item {}
                        contentItem: RowLayout {
                            Label {
                                Layout.fillWidth: true
                                text: page.picker.noneTitle.length > 0 ? Tr.t(page.picker.noneTitle, Tr.revision) : ""
                                color: Theme.text
                            }
                            Icon {
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                                symbol: "checkmark"
                                color: Theme.accent
                                opacity: page.picker.selection.length === 0 ? 1 : 0
                            }
                        }
                        onClicked: page.chooseNone()
                    }
                }

                RoleplayFormSection {
                    objectName: "roleSection"
                    Layout.fillWidth: true
                    visible: page.picker.rows.length > 0
                    footer: page.picker.footer
                    Repeater {
                        model: page.picker.rows
                        delegate: ItemDelegate {
                            id: row
                            required property var modelData
                            objectName: "roleRow_" + modelData.id
                            Layout.fillWidth: true
                            padding: 4
                            enabled: !modelData.limitReached
                            opacity: modelData.limitReached ? 0.45 : 1
                            Accessible.selected: modelData.selected
                            background: Item {}
                            contentItem: RowLayout {
                                spacing: 8
                                RoleplayRoleLabel {
                                    Layout.fillWidth: true
                                    name: row.modelData.name
                                    description: row.modelData.description
                                    avatar: row.modelData.avatar
                                    avatarSize: 32
                                }
                                Icon {
                                    objectName: "selectionIndicator"
                                    Layout.preferredWidth: page.picker.isMultiple ? 20 : 16
                                    Layout.preferredHeight: Layout.preferredWidth
                                    symbol: page.picker.isMultiple
                                            ? (row.modelData.selected ? "checkmark.circle.fill" : "circle")
                                            : "checkmark"
                                    color: row.modelData.selected ? Theme.accent : Theme.secondaryText
                                    opacity: page.picker.isMultiple || row.modelData.selected ? 1 : 0
                                }
                            }
                            onClicked: page.choose(modelData.id)
                        }
                    }
                }
            }
        }
    }

    Label {
        objectName: "emptySearch"
        visible: page.picker.showsEmptySearch
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 40)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: Tr.format("search.noResults", [page.picker.query], Tr.revision)
        color: Theme.secondaryText
        font.pixelSize: 17
    }
}
