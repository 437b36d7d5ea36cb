import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// The persona page: every persona, oldest first; pressing one edits it, the add button makes a
// new one, a swipe deletes. The editor opens as a sheet over the page.
Rectangle {
    id: page
    objectName: "personaLibraryPage"
    required property PersonaLibraryModel model
    // The open sheet's view-model; null while no sheet is up.
    property PersonaEditorModel editor: null
    readonly property real baseSize: Qt.application.font.pointSize

    color: Theme.background
    implicitWidth: 640
    implicitHeight: 620

    function openEditor(row) {
        editor = row < 0 ? model.makeNewEditor() : model.makeEditor(row)
        if (editor)
            editorSheet.open()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            Label {
                objectName: "pageTitle"
                Layout.fillWidth: true
                text: Tr.t("persona.title", Tr.revision)
                font.pointSize: page.baseSize * 1.4
                font.weight: Font.DemiBold
            }
            ThemedButton {
                objectName: "addPersonaButton"
                text: Tr.t("persona.add", Tr.revision)
                icon.source: "qrc:/icons/tabler/outline/plus.svg"
                onClicked: page.openEditor(-1)
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumWidth: 720
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 20

            ListView {
                id: list
                objectName: "personaList"
                anchors.fill: parent
                visible: page.model.count > 0
                clip: true
                spacing: 1
                model: page.model
                delegate: PersonaRow {
                    width: ListView.view.width
                    onEditRequested: page.openEditor(index)
                    onDeleteRequested: page.model.remove(index)
                }
            }

            ColumnLayout {
                objectName: "emptyState"
                anchors.centerIn: parent
                width: Math.min(parent.width, 420)
                visible: page.model.count === 0
                spacing: 8
                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    symbol: "text.quote"
                    color: Theme.secondaryText
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: Tr.t("persona.empty.title", Tr.revision)
                    font.weight: Font.DemiBold
                    font.pointSize: page.baseSize * 1.2
                }
                Label {
                    Layout.fillWidth: true
                    text: Tr.t("persona.empty.subtitle", Tr.revision)
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
    }

    Popup {
        id: editorSheet
        objectName: "editorSheet"
        parent: Overlay.overlay
        modal: true
        closePolicy: Popup.CloseOnEscape
        anchors.centerIn: parent
        width: Math.min(520, page.width - 24)
        height: Math.min(560, page.height - 24)
        padding: 0
        background: null
        contentItem: Loader {
            active: page.editor !== null
            sourceComponent: Component {
                PersonaEditorSheet {
                    editor: page.editor
                    onDone: editorSheet.close()
                }
            }
        }
        // Closing the sheet by any way clears its trigger; the copies go with it.
        onClosed: page.editor = null
    }
}
