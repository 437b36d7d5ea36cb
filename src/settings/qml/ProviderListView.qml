import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// The providers pane: the providers of one category, oldest first, each with its key status and
// on switch; an add bar at the bottom; the editor and the delete confirmation as sheets.
Rectangle {
    id: pane
    objectName: "providerListView"
    required property ProviderListModel model
    // The editor sheet's view-model while a sheet is open.
    property ProviderEditorModel editor: null

    color: Theme.background
    implicitWidth: 680
    implicitHeight: 620

    function openEditor(row) {
        editor = row < 0 ? model.makeNewEditor() : model.makeEditor(row)
        if (editor)
            editorSheet.open()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 36
            Layout.rightMargin: 36
            Layout.topMargin: 20
            Layout.bottomMargin: 8
            text: pane.model.title
            font.pointSize: Qt.application.font.pointSize * 1.4
            font.weight: Font.DemiBold
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumWidth: 720
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 36
            Layout.rightMargin: 36

            ListView {
                id: list
                objectName: "providerList"
                anchors.fill: parent
                clip: true
                model: pane.model
                spacing: 2
                delegate: ProviderRow {
                    width: ListView.view.width
                    onEditRequested: pane.openEditor(index)
                    onEnableToggled: on => pane.model.setEnabled(index, on)
                    onDeleteRequested: pane.model.requestDelete(index)
                }
            }

            ColumnLayout {
                objectName: "emptyState"
                anchors.centerIn: parent
                width: Math.min(parent.width, 420)
                visible: pane.model.count === 0
                spacing: 8
                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    symbol: pane.model.emptySymbol
                    color: Theme.secondaryText
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: pane.model.emptyTitle
                    font.weight: Font.DemiBold
                    font.pointSize: Qt.application.font.pointSize * 1.2
                }
                Label {
                    Layout.fillWidth: true
                    text: Tr.t("provider.list.empty.hint", Tr.revision)
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: addRow.implicitHeight + 24
            color: Theme.surface
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.separator
            }
            RowLayout {
                id: addRow
                anchors.fill: parent
                anchors.leftMargin: 52
                anchors.rightMargin: 52
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                ThemedButton {
                    objectName: "addProviderButton"
                    text: Tr.t("provider.add", Tr.revision)
                    icon.source: "qrc:/icons/tabler/outline/plus.svg"
                    onClicked: pane.openEditor(-1)
                }
                Item { Layout.fillWidth: true }
            }
        }
    }

    Popup {
        id: editorSheet
        objectName: "editorSheet"
        parent: Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        width: Math.min(600, pane.width - 24)
        height: Math.min(720, pane.height - 24)
        padding: 0
        contentItem: Loader {
            active: pane.editor !== null
            sourceComponent: Component {
                ProviderEditorSheet {
                    editor: pane.editor
                    onDone: editorSheet.close()
                }
            }
        }
        onClosed: {
            // Whatever ended the sheet, the rows read their keys again.
            pane.editor = null
            pane.model.refreshKeys()
        }
    }

    ConfirmationDialog {
        objectName: "deleteDialog"
        cancelName: "cancelDeleteButton"
        actionName: "confirmDeleteButton"
        destructive: true
        width: Math.min(420, pane.width - 40)
        title: Tr.t("provider.delete.title", Tr.revision)
        message: Tr.t("provider.delete.message", Tr.revision)
        actionText: Tr.t("common.delete", Tr.revision)
        shown: pane.model.hasDeleteCandidate
        onConfirmed: pane.model.confirmDelete()
        onDismissed: pane.model.cancelDelete()
    }
}
