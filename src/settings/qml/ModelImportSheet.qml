import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// Picks models from the list a provider returned: search, all and none on what is shown,
// one checkbox per model, and an import of every ticked model.
Page {
    id: sheet
    objectName: "modelImportSheet"
    required property ModelImportModel sheetModel
    signal cancelled()

    implicitWidth: 560
    implicitHeight: 560
    background: Rectangle { color: Theme.background }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 6
            Label {
                text: sheet.sheetModel.title
                font.pointSize: Qt.application.font.pointSize * 1.25
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                text: sheet.sheetModel.subtitle
                textFormat: Text.PlainText
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: search.implicitHeight + 12
                    radius: 7
                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 6
                        Icon {
                            width: 14
                            height: 14
                            symbol: "magnifyingglass"
                            color: Theme.secondaryText
                        }
                        TextField {
                            id: search
                            objectName: "searchField"
                            Layout.fillWidth: true
                            placeholderText: Tr.t("models.search.placeholder", Tr.revision)
                            background: null
                            onTextChanged: sheet.sheetModel.searchText = text
                        }
                    }
                }
                ThemedButton {
                    objectName: "allButton"
                    text: Tr.t("provider.import.all", Tr.revision)
                    onClicked: sheet.sheetModel.tickShown()
                }
                ThemedButton {
                    objectName: "noneButton"
                    text: Tr.t("provider.import.none", Tr.revision)
                    onClicked: sheet.sheetModel.untickShown()
                }
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.separator }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "importList"
                anchors.fill: parent
                clip: true
                model: sheet.sheetModel
                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string modelID
                    required property string name
                    required property bool supportsVision
                    required property bool supportsReasoning
                    required property bool ticked
                    width: ListView.view.width
                    topPadding: 3 + 6
                    bottomPadding: 3 + 6
                    background: Rectangle {
                        color: row.index % 2 ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.03) : "transparent"
                    }
                    onClicked: sheet.sheetModel.setTicked(index, !ticked)
                    contentItem: RowLayout {
                        spacing: 8
                        CheckBox {
                            checked: row.ticked
                            onToggled: sheet.sheetModel.setTicked(row.index, checked)
                            Accessible.name: row.name
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1
                            Label {
                                Layout.fillWidth: true
                                text: row.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                            }
                            TextEdit {
                                Layout.fillWidth: true
                                text: row.modelID
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                font.family: "monospace"
                                font.pointSize: Qt.application.font.pointSize * 0.8
                                color: Theme.secondaryText
                            }
                        }
                        Icon {
                            visible: row.supportsVision
                            width: 13
                            height: 13
                            symbol: "eye"
                            color: Theme.secondaryText
                            ToolTip.text: Tr.t("models.capability.vision", Tr.revision)
                        }
                        Icon {
                            visible: row.supportsReasoning
                            width: 13
                            height: 13
                            symbol: "brain"
                            color: Theme.secondaryText
                            ToolTip.text: Tr.t("models.capability.reasoning", Tr.revision)
                        }
                    }
                }
            }
            Label {
                objectName: "noResults"
                anchors.centerIn: parent
                visible: list.count === 0
                text: Tr.format("models.search.noResults", [sheet.sheetModel.searchText], Tr.revision)
                textFormat: Text.PlainText
                color: Theme.secondaryText
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.separator }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 16
            Label {
                objectName: "statusText"
                Layout.fillWidth: true
                text: sheet.sheetModel.statusText
                color: Theme.secondaryText
                font.pointSize: Qt.application.font.pointSize * 0.85
            }
            ThemedButton {
                text: Tr.t("common.cancel", Tr.revision)
                onClicked: sheet.cancelled()
            }
            ThemedButton {
                objectName: "importButton"
                text: sheet.sheetModel.importButtonText
                highlighted: true
                enabled: sheet.sheetModel.tickedCount > 0
                onClicked: sheet.sheetModel.importTicked()
            }
        }
    }
    Shortcut { sequence: StandardKey.Cancel; onActivated: sheet.cancelled() }
}
