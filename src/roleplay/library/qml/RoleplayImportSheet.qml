import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// The card import sheet: choose files or paste JSON, tick the characters found (with the name
// each will be saved under), and import the ticked ones one after another. `closed` asks the
// host to close it: Cancel, or a run that ended without failures.
Rectangle {
    id: sheet
    color: Theme.background
    objectName: "importSheet"
    // The store to save into; the app's own when left unset.
    property var store: null
    readonly property RoleplayImportView importer: importView
    signal closed()

    implicitWidth: 580
    implicitHeight: 680

    RoleplayImportView {
        id: importView
        store: sheet.store
        onCloseRequested: sheet.closed()
    }
    Component.onCompleted: importView.appear()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Toolbar: cancel, title, import or progress.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 10
            ThemedButton {
                objectName: "importCancel"
                text: Tr.t("common.cancel", Tr.revision)
                enabled: !importView.isImporting
                onClicked: sheet.closed()
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t("roleplay.import.title", Tr.revision)
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.text
                elide: Text.ElideRight
            }
            Row {
                objectName: "importProgress"
                visible: importView.isImporting
                spacing: 6
                Spinner {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    running: importView.isImporting
                    color: Theme.secondaryText
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: importView.progress + "/" + importView.selectedCount
                    color: Theme.text
                }
            }
            ThemedButton {
                objectName: "importButton"
                visible: !importView.isImporting
                highlighted: true
                font.weight: Font.DemiBold
                text: Tr.format("roleplay.import.action %lld", [importView.selectedCount], Tr.revision)
                enabled: importView.selectedCount > 0
                onClicked: importView.importSelected()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        ScrollView {
            id: scroll
            objectName: "importForm"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            enabled: !importView.isImporting

            ColumnLayout {
                x: 20
                y: 16
                // Scroll bars overlay on this desktop, so no trailing margin is kept for them.
                width: scroll.availableWidth - 40
                spacing: 18

                RoleplayFormSection {
                    Layout.fillWidth: true
                    header: Tr.t("roleplay.import.source", Tr.revision)
                    footer: Tr.t("roleplay.import.source.footer", Tr.revision)
                    ThemedButton {
                        objectName: "chooseFiles"
                        text: Tr.t("roleplay.import.chooseFiles", Tr.revision)
                        onClicked: filePicker.open()
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        Layout.bottomMargin: 4
                        spacing: 8
                        RoleplayDetailCaption {
                            titleKey: "roleplay.import.paste"
                            symbol: "doc.on.clipboard"
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.preferredHeight: Math.max(110, Math.min(220, pasteEditor.implicitHeight + 12))
                            radius: 10
                            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
                            ScrollView {
                                anchors.fill: parent
                                anchors.margins: 6
                                TextArea {
                                    id: pasteEditor
                                    objectName: "pasteEditor"
                                    text: importView.pasteText
                                    onTextChanged: if (text !== importView.pasteText) importView.pasteText = text
                                    font.family: "monospace"
                                    font.pixelSize: 12
                                    wrapMode: TextEdit.WrapAnywhere
                                    color: Theme.text
                                    background: null
                                    placeholderText: "{\"name\": \"\u2026\", \"prompt\": \"\u2026\"}"
                                    placeholderTextColor: Theme.tertiaryText
                                }
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Item { Layout.fillWidth: true }
                            Spinner {
                                objectName: "parseBusy"
                                visible: importView.isParsingText
                                running: visible
                                Layout.preferredWidth: 18
                                Layout.preferredHeight: 18
                                color: Theme.secondaryText
                            }
                            ThemedButton {
                                objectName: "parseButton"
                                text: Tr.t("roleplay.import.parse", Tr.revision)
                                enabled: importView.canParse
                                onClicked: importView.parsePastedText()
                            }
                        }
                    }
                }

                ColumnLayout {
                    objectName: "previewSection"
                    Layout.fillWidth: true
                    visible: importView.candidateCount > 0
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.leftMargin: 4
                            text: Tr.t("roleplay.import.preview", Tr.revision)
                            font.weight: Font.DemiBold
                            color: Theme.secondaryText
                        }
                        Item { Layout.fillWidth: true }
                        ToolButton {
                            objectName: "toggleAll"
                            flat: true
                            font.pixelSize: 11
                            text: Tr.t(importView.allSelected ? "roleplay.import.selectNone" : "roleplay.import.selectAll",
                                       Tr.revision)
                            onClicked: importView.toggleAll()
                        }
                    }
                    RoleplayFormSection {
                        Layout.fillWidth: true
                        footer: Tr.t("roleplay.import.preview.footer", Tr.revision)
                        Repeater {
                            model: importView.rows
                            delegate: RoleplayImportRow {
                                Layout.fillWidth: true
                                onToggled: (id) => importView.toggle(id)
                            }
                        }
                    }
                }

                RoleplayFormSection {
                    objectName: "failedSection"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 16
                    visible: importView.failures.length > 0
                    header: Tr.t("roleplay.import.failed", Tr.revision)
                    Repeater {
                        model: importView.failures
                        delegate: Label {
                            required property string modelData
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: modelData
                            textFormat: Text.PlainText
                            color: "#d93025"
                        }
                    }
                }
            }
        }
    }

    FilePicker {
        id: filePicker
        objectName: "cardFilePicker"
        title: Tr.t("roleplay.import.pickFiles", Tr.revision)
        fileMode: FilePicker.OpenFiles
        nameFilters: ["JSON, PNG, Text (*.json *.png *.txt)"]
        onAccepted: importView.handleFileImport(selectedFiles)
    }

    NoticeDialog {
        objectName: "importErrorAlert"
        title: Tr.t("roleplay.import.title", Tr.revision)
        shown: importView.errorMessage.length > 0
        text: importView.errorMessage
        onDismissed: importView.dismissError()
    }
}
