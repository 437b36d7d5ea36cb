import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// One generated picture large, as a sheet: delete it, draw it again (story albums only), save
// it to Pictures, share its file, or close. Return closes.
Popup {
    id: viewer
    property var album: null
    property string portraitID

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 0
    width: parent ? Math.max(Math.min(720, parent.width - 24), Math.min(520, parent.width)) : 720
    height: parent ? Math.max(Math.min(820, parent.height - 24), Math.min(560, parent.height)) : 820
    closePolicy: Popup.CloseOnEscape
    focus: true

    RoleplayPortraitViewerModel {
        id: viewerModel
        album: viewer.album
        portraitID: viewer.portraitID
        onCloseRequested: viewer.close()
    }

    background: Rectangle {
        radius: 12
        color: Theme.background
        border.width: 1
        border.color: Theme.separator
    }

    contentItem: ColumnLayout {
        spacing: 0
        focus: true
        Keys.onReturnPressed: viewer.close()
        Keys.onEnterPressed: viewer.close()

        Label {
            objectName: "viewerTitle"
            Layout.fillWidth: true
            Layout.margins: 12
            horizontalAlignment: Text.AlignHCenter
            text: viewerModel.title
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
            color: Theme.text
            elide: Text.ElideRight
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Qt.rgba(0, 0, 0, 0.92)
            RoleplayPortraitImage {
                anchors.fill: parent
                anchors.margins: 12
                portraitID: viewer.portraitID
                maxPixel: 2400
                fills: false
            }
        }
        Pane {
            Layout.fillWidth: true
            leftPadding: 16
            rightPadding: 16
            topPadding: 12
            bottomPadding: 12
            RowLayout {
                anchors.fill: parent
                spacing: 10
                Button {
                    objectName: "viewerDelete"
                    text: Tr.t("roleplay.portrait.delete", Tr.revision)
                    icon.source: ""
                    palette.buttonText: Theme.destructive
                    onClicked: deleteConfirmation.open()
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "viewerDrawAgain"
                    visible: viewerModel.canDrawAgain
                    text: Tr.t("roleplay.portrait.regenerate", Tr.revision)
                    onClicked: viewerModel.drawAgain()
                }
                Button {
                    objectName: "viewerSave"
                    text: Tr.t("library.saveToPhotos", Tr.revision)
                    enabled: viewerModel.fileURL.toString().length > 0 && !viewerModel.isSaving
                    onClicked: viewerModel.save()
                }
                Button {
                    objectName: "viewerShare"
                    visible: viewerModel.fileURL.toString().length > 0
                    text: Tr.t("media.share", Tr.revision)
                    onClicked: shareMenu.popup()
                    ShareMenu {
                        id: shareMenu
                        url: viewerModel.fileURL
                        isImage: true
                    }
                }
                Button {
                    objectName: "viewerDone"
                    text: Tr.t("common.done", Tr.revision)
                    highlighted: true
                    onClicked: viewer.close()
                }
            }
        }
    }

    ConfirmationDialog {
        id: deleteConfirmation
        objectName: "viewerDeleteConfirmation"
        cancelName: "viewerDeleteCancel"
        actionName: "viewerDeleteConfirm"
        width: Math.min(380, parent ? parent.width - 40 : 380)
        destructive: true
        title: Tr.t("roleplay.portrait.delete.title", Tr.revision)
        message: Tr.t("roleplay.portrait.delete.message", Tr.revision)
        actionText: Tr.t("roleplay.portrait.delete", Tr.revision)
        onConfirmed: viewerModel.deletePortrait()
    }

    ThemedDialog {
        id: saveAlert
        objectName: "viewerSaveAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(380, parent ? parent.width - 40 : 380)
        title: Tr.t("library.album.title", Tr.revision)
        visible: viewerModel.hasSaveMessage
        Label {
            width: 340
            wrapMode: Text.Wrap
            color: Theme.text
            textFormat: Text.PlainText
            text: viewerModel.saveMessage
        }
        footer: DialogButtonBox {
            Button {
                text: Tr.t("common.ok", Tr.revision)
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onClosed: viewerModel.dismissSaveMessage()
    }
}
