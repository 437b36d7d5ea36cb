import QtCore
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// The character editor: avatar, reference pictures, basics, personality, appearance, likes and
// dislikes, greeting and example dialogue, with Cancel and Save. The host shows it in a sheet
// and closes that on the view's closeRequested or on `discarded`.
Item {
    id: form
    objectName: "characterEditor"
    required property RoleplayCharacterEditor view
    signal discarded()

    implicitWidth: 560
    implicitHeight: 720

    // The sheet may be closed other than through its buttons only without changes or a save.
    readonly property bool dismissable: !view.hasChanges && !view.isSaving

    // The picture dialogs: what the next chosen file is for.
    property bool pickingReference: false
    property bool showingPhotoPicker: false
    property bool showingFileImporter: false
    // What both file dialogs list: the pictures the editor can read.
    readonly property var pictureFilters: [Tr.t("chat.attach.imagesFilter", Tr.revision)
                                           + " (*.jpg *.jpeg *.png *.gif *.webp *.heic *.heif *.bmp *.tif *.tiff)"]

    function openPhotoPicker(asReference) {
        pickingReference = asReference
        showingPhotoPicker = true
    }
    function openFileImporter(asReference) {
        pickingReference = asReference
        showingFileImporter = true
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
                enabled: !form.view.isSaving
                onClicked: form.view.cancel()
            }
            Label {
                objectName: "editorTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t(form.view.isNew ? "roleplay.editor.addTitle" : "roleplay.editor.editTitle", Tr.revision)
                font.weight: Font.DemiBold
                font.pixelSize: 15
                color: Theme.text
            }
            Spinner {
                objectName: "savingIndicator"
                visible: form.view.isSaving
                running: visible
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                color: Theme.secondaryText
            }
            ThemedButton {
                objectName: "saveButton"
                visible: !form.view.isSaving
                highlighted: true
                font.weight: Font.DemiBold
                text: Tr.t("common.save", Tr.revision)
                enabled: !form.view.isLoadingAvatar
                onClicked: form.view.runSave()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        ScrollView {
            id: scroller
            objectName: "editorScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            enabled: !form.view.isSaving

            ColumnLayout {
                width: scroller.availableWidth - 32
                x: 16
                spacing: 18

                Item { implicitHeight: 2 }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    header: Tr.t("roleplay.editor.avatar", Tr.revision)
                    footer: Tr.t(form.view.avatarFooterKey, Tr.revision)
                    RoleplayEditorAvatarSection {
                        Layout.fillWidth: true
                        view: form.view
                        onPickPhoto: form.openPhotoPicker(false)
                        onUploadFile: form.openFileImporter(false)
                    }
                }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    header: Tr.t("roleplay.editor.referencesTitle", Tr.revision)
                    headerDetail: form.view.referenceCount + "/10"
                    footer: Tr.t("roleplay.editor.references.footer", Tr.revision)
                    RoleplayEditorReferenceStrip {
                        Layout.fillWidth: true
                        view: form.view
                        onPickPhoto: form.openPhotoPicker(true)
                        onUploadFile: form.openFileImporter(true)
                    }
                }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    header: Tr.t("roleplay.editor.basic", Tr.revision)
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            text: Tr.t("roleplay.editor.name", Tr.revision)
                            color: Theme.text
                        }
                        TextField {
                            id: nameField
                            objectName: "nameField"
                            Layout.fillWidth: true
                            horizontalAlignment: TextInput.AlignRight
                            text: form.view.name
                            onTextEdited: form.view.name = text
                            // Only a new character puts the cursor into the name at once.
                            Component.onCompleted: if (form.view.isNew) forceActiveFocus()
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: Tr.t("roleplay.editor.gender", Tr.revision)
                            color: Theme.text
                        }
                        Row {
                            objectName: "genderPicker"
                            spacing: 0
                            Repeater {
                                model: [{ raw: "male", key: "roleplay.gender.male" },
                                        { raw: "female", key: "roleplay.gender.female" },
                                        { raw: "tg", key: "roleplay.gender.tg" }]
                                delegate: Button {
                                    required property var modelData
                                    objectName: "gender_" + modelData.raw
                                    checkable: true
                                    checked: form.view.gender === modelData.raw
                                    text: Tr.t(modelData.key, Tr.revision)
                                    onClicked: {
                                        form.view.gender = modelData.raw
                                        checked = Qt.binding(() => form.view.gender === modelData.raw)
                                    }
                                }
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            text: Tr.t("roleplay.editor.description", Tr.revision)
                            color: Theme.text
                        }
                        RoleplayTextEditor {
                            objectName: "descriptionField"
                            Layout.fillWidth: true
                            Layout.maximumHeight: 3 * 20 + 12
                            minHeight: 32
                            text: form.view.description
                            onTextChanged: form.view.description = text
                        }
                    }
                }

                Repeater {
                    // The long texts, each a growing field under its own header.
                    model: [
                        { field: "prompt", header: "roleplay.library.prompt", footer: "roleplay.editor.prompt.footer",
                          placeholder: "roleplay.editor.prompt.placeholder", lines: 5, maxLines: 14 },
                        { field: "appearance", header: "roleplay.library.appearance", footer: "roleplay.editor.appearance.footer",
                          placeholder: "roleplay.editor.appearance.placeholder", lines: 3, maxLines: 8 }
                    ]
                    delegate: RoleplayEditorTextSection {
                        required property var modelData
                        Layout.fillWidth: true
                        view: form.view
                        spec: modelData
                    }
                }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    header: Tr.t("roleplay.editor.preferences", Tr.revision)
                    footer: Tr.t("roleplay.editor.preferences.footer", Tr.revision)
                    Repeater {
                        model: [
                            { field: "likes", key: "roleplay.editor.likes", symbol: "heart", tint: "#e0457b",
                              placeholder: "roleplay.editor.likes.placeholder" },
                            { field: "dislikes", key: "roleplay.editor.dislikes", symbol: "hand.thumbsdown", tint: "",
                              placeholder: "roleplay.editor.dislikes.placeholder" }
                        ]
                        delegate: ColumnLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 6
                            RowLayout {
                                spacing: 6
                                Icon {
                                    Layout.preferredWidth: 14
                                    Layout.preferredHeight: 14
                                    symbol: modelData.symbol
                                    color: modelData.tint.length > 0 ? modelData.tint : Theme.secondaryText
                                }
                                Label {
                                    text: Tr.t(modelData.key, Tr.revision)
                                    color: Theme.text
                                }
                            }
                            RoleplayTextEditor {
                                objectName: modelData.field + "Field"
                                Layout.fillWidth: true
                                Layout.maximumHeight: 4 * 20 + 12
                                minHeight: 32
                                placeholder: Tr.t(modelData.placeholder, Tr.revision)
                                text: form.view[modelData.field]
                                onTextChanged: form.view[modelData.field] = text
                            }
                        }
                    }
                }

                Repeater {
                    model: [
                        { field: "firstMessage", header: "roleplay.library.greeting", footer: "roleplay.editor.greeting.footer",
                          placeholder: "roleplay.editor.greeting.placeholder", lines: 3, maxLines: 8 },
                        { field: "exampleDialogue", header: "roleplay.library.example", footer: "roleplay.editor.example.footer",
                          placeholder: "roleplay.editor.example.placeholder", lines: 4, maxLines: 10 }
                    ]
                    delegate: RoleplayEditorTextSection {
                        required property var modelData
                        Layout.fillWidth: true
                        view: form.view
                        spec: modelData
                    }
                }

                Item { implicitHeight: 8 }
            }
        }
    }

    RoleplayDiscardDialog {
        objectName: "discardDialog"
        titleKey: "roleplay.editor.discard.title"
        discardKey: "roleplay.editor.discard.action"
        keepKey: "roleplay.editor.discard.keep"
        shown: form.view.showingDiscardConfirm
        onKeep: form.view.showingDiscardConfirm = false
        onDiscard: {
            form.view.showingDiscardConfirm = false
            form.discarded()
        }
    }

    NoticeDialog {
        objectName: "errorAlert"
        title: Tr.t("roleplay.editor.saveError", Tr.revision)
        shown: form.view.errorMessage.length > 0
        text: form.view.errorMessage
        onDismissed: form.view.clearError()
    }

    // The square cropper, made for each crop request.
    Repeater {
        model: form.view.hasCropRequest ? [form.view.cropRequestID] : []
        delegate: Item {
            required property string modelData
            RoleplayAvatarCropSheet {
                objectName: "cropSheet"
                imageData: form.view.cropData
                onCropped: jpeg => form.view.applyCroppedAvatar(jpeg)
                onClosed: form.view.dismissCrop()
                Component.onCompleted: open()
            }
        }
    }

    Loader {
        active: form.showingPhotoPicker
        sourceComponent: FilePicker {
            title: Tr.t("roleplay.editor.pickPhoto", Tr.revision)
            fileMode: FilePicker.OpenFile
            currentFolder: StandardPaths.writableLocation(StandardPaths.PicturesLocation)
            nameFilters: form.pictureFilters
            Component.onCompleted: open()
            onAccepted: {
                const file = selectedFile
                form.showingPhotoPicker = false
                form.view.pickFile(file, form.pickingReference)
            }
            onRejected: form.showingPhotoPicker = false
        }
    }

    Loader {
        active: form.showingFileImporter
        sourceComponent: FilePicker {
            title: Tr.t("roleplay.editor.uploadFile", Tr.revision)
            fileMode: FilePicker.OpenFile
            currentFolder: StandardPaths.writableLocation(StandardPaths.PicturesLocation)
            nameFilters: form.pictureFilters
            Component.onCompleted: open()
            onAccepted: {
                const file = selectedFile
                form.showingFileImporter = false
                form.view.importFile(file, form.pickingReference)
            }
            onRejected: form.showingFileImporter = false
        }
    }

    RoleplayPortraitPrompts {
        album: form.view.album
    }
}
