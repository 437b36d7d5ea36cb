import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// A story's memory: the running summary with its status, Summarise and Save Summary, and the
// numbered long-term memories with an add row. Cancel closes at once; Save stores a typed
// memory and an unsaved summary first. The host closes the sheet on `closed`.
Item {
    id: sheet
    objectName: "memorySheet"
    required property RoleplayMemoryView view
    signal closed()

    implicitWidth: 620
    implicitHeight: 620
    // Interactive dismissal would lose unsaved summary text or a running request.
    readonly property bool dismissable: !view.hasUnsavedSummary && !view.isSaving && !view.isSummarizing

    Connections {
        target: sheet.view
        function onCloseRequested() { sheet.closed() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            ThemedButton {
                objectName: "cancelButton"
                text: Tr.t("common.cancel", Tr.revision)
                enabled: !sheet.view.isSaving
                onClicked: sheet.closed()
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t("roleplay.memory.title", Tr.revision)
                font.weight: Font.DemiBold
                font.pixelSize: 15
                color: Theme.text
            }
            Spinner {
                visible: sheet.view.isSaving
                running: visible
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                color: Theme.secondaryText
            }
            ThemedButton {
                objectName: "saveButton"
                visible: !sheet.view.isSaving
                highlighted: true
                font.weight: Font.DemiBold
                text: Tr.t("common.save", Tr.revision)
                enabled: sheet.view.canSave
                onClicked: sheet.view.runSaveAndClose()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            ColumnLayout {
                x: 16
                width: scroller.availableWidth - 32
                spacing: 18

                Item { implicitHeight: 2 }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    header: Tr.t("roleplay.memory.summary", Tr.revision)
                    footer: Tr.t("roleplay.memory.summary.footer", Tr.revision)
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: Math.min(320, Math.max(150, summaryEditor.implicitHeight)) + 20
                        radius: 12
                        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.035)
                        border.width: summaryEditor.activeFocus ? 1.5 : 1
                        border.color: summaryEditor.activeFocus ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.55)
                                                                 : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
                        ScrollView {
                            anchors.fill: parent
                            anchors.margins: 10
                            RoleplayTextEditor {
                                id: summaryEditor
                                objectName: "summaryField"
                                width: parent.width
                                minHeight: 150
                                enabled: !sheet.view.isSummarizing
                                placeholder: Tr.t("roleplay.memory.summary.placeholder", Tr.revision)
                                text: sheet.view.summary
                                onTextChanged: if (text !== sheet.view.summary) sheet.view.summary = text
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        RowLayout {
                            objectName: "summaryStatus"
                            spacing: 5
                            Spinner {
                                visible: sheet.view.isStoryBusy
                                running: visible
                                Layout.preferredWidth: 14
                                Layout.preferredHeight: 14
                                color: Theme.secondaryText
                            }
                            Rectangle {
                                visible: !sheet.view.isStoryBusy && sheet.view.hasUnsavedSummary
                                width: 6
                                height: 6
                                radius: 3
                                color: "orange"
                            }
                            Icon {
                                visible: !sheet.view.isStoryBusy && !sheet.view.hasUnsavedSummary && sheet.view.summary.length > 0
                                Layout.preferredWidth: 12
                                Layout.preferredHeight: 12
                                symbol: "checkmark.circle.fill"
                                color: "green"
                            }
                            Label {
                                font.pixelSize: 11
                                color: Theme.secondaryText
                                text: sheet.view.isStoryBusy ? Tr.t("roleplay.memory.busy", Tr.revision)
                                    : sheet.view.hasUnsavedSummary ? Tr.t("roleplay.memory.unsaved", Tr.revision)
                                    : sheet.view.summary.length > 0
                                      ? Tr.format("roleplay.memory.saved %lld", [sheet.view.summary.length], Tr.revision)
                                      : ""
                            }
                        }
                        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                        ThemedButton {
                            objectName: "summarizeButton"
                            enabled: !sheet.view.controlsLocked
                            text: Tr.t(sheet.view.isSummarizing ? "roleplay.memory.summarizing" : "roleplay.memory.summarize",
                                       Tr.revision)
                            onClicked: sheet.view.runSummarize()
                        }
                        ThemedButton {
                            objectName: "saveSummaryButton"
                            visible: sheet.view.hasUnsavedSummary
                            highlighted: true
                            enabled: !sheet.view.controlsLocked
                            text: Tr.t("roleplay.memory.saveSummary", Tr.revision)
                            onClicked: sheet.view.runSaveSummary()
                        }
                    }
                }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    header: Tr.t("roleplay.memory.longTerm", Tr.revision)
                    headerDetail: sheet.view.memories.length > 0 ? String(sheet.view.memories.length) : ""
                    footer: Tr.t("roleplay.memory.footer", Tr.revision)
                    RowLayout {
                        objectName: "memoriesEmpty"
                        visible: sheet.view.memories.length === 0
                        spacing: 12
                        Rectangle {
                            width: 34
                            height: 34
                            radius: 17
                            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                            Icon {
                                anchors.centerIn: parent
                                width: 16
                                height: 16
                                symbol: "bookmark"
                                color: Theme.accent
                            }
                        }
                        Label {
                            text: Tr.t("roleplay.memory.longTerm.empty", Tr.revision)
                            color: Theme.secondaryText
                        }
                    }
                    Repeater {
                        model: sheet.view.memories
                        delegate: RowLayout {
                            required property string modelData
                            required property int index
                            objectName: "memoryRow_" + index
                            Layout.fillWidth: true
                            spacing: 10
                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                width: 20
                                height: 20
                                radius: 10
                                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                                Label {
                                    anchors.centerIn: parent
                                    text: index + 1
                                    font.pixelSize: 10
                                    font.bold: true
                                    color: Theme.accent
                                }
                            }
                            TextEdit {
                                Layout.fillWidth: true
                                text: modelData
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                textFormat: TextEdit.PlainText
                                color: Theme.text
                                selectionColor: Theme.accent
                            }
                            ToolButton {
                                objectName: "removeMemory_" + index
                                enabled: !sheet.view.controlsLocked
                                Accessible.name: Tr.t("roleplay.memory.remove", Tr.revision)
                                ToolTip.text: Accessible.name
                                ToolTip.visible: hovered
                                contentItem: Icon {
                                    implicitWidth: 16
                                    implicitHeight: 16
                                    symbol: "xmark.circle.fill"
                                    color: Theme.secondaryText
                                }
                                onClicked: sheet.view.runRemoveMemory(index)
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Icon {
                            Layout.preferredWidth: 14
                            Layout.preferredHeight: 14
                            symbol: "plus"
                            color: Theme.tertiaryText
                        }
                        TextField {
                            objectName: "newMemoryField"
                            Layout.fillWidth: true
                            placeholderText: Tr.t("roleplay.memory.entry.placeholder", Tr.revision)
                            text: sheet.view.newMemory
                            onTextEdited: sheet.view.newMemory = text
                            onAccepted: sheet.view.runAddMemory()
                        }
                        ToolButton {
                            objectName: "addMemoryButton"
                            enabled: sheet.view.canAdd
                            Accessible.name: Tr.t("roleplay.memory.add", Tr.revision)
                            ToolTip.text: Accessible.name
                            ToolTip.visible: hovered
                            contentItem: Icon {
                                implicitWidth: 22
                                implicitHeight: 22
                                symbol: "arrow.up.circle.fill"
                                color: parent.enabled ? Theme.accent : Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g,
                                                                               Theme.secondaryText.b, 0.4)
                            }
                            onClicked: sheet.view.runAddMemory()
                        }
                    }
                }
                Item { implicitHeight: 8 }
            }
        }
    }

    NoticeDialog {
        objectName: "errorAlert"
        title: Tr.t("roleplay.memory.error.title", Tr.revision)
        shown: sheet.view.errorText.length > 0
        text: sheet.view.errorText
        onDismissed: sheet.view.clearError()
    }
}
