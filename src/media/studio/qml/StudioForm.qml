import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Media

// The studio's form, top to bottom: the model and mode, then for the chosen mode its reference
// slots, the prompt, the settings and the advanced settings, the generate row, and the recent
// results while the form stands alone.
ScrollView {
    id: studioForm

    property StudioScreenModel screen
    property string kind: "image"
    readonly property StudioViewModel studio: screen.studio
    readonly property bool isVideo: kind === "video"

    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        id: sections
        objectName: "studioFormSections"
        x: 20
        width: studioForm.availableWidth - 40
        spacing: 18

        Item { Layout.preferredHeight: 2 }

        StudioFormSection {
            objectName: "modelSection"
            Layout.fillWidth: true
            header: [
                Label {
                    text: Tr.t("studio.settings", Tr.revision)
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                },
                InfoPopoverButton {
                    objectName: "videoInfo"
                    visible: studioForm.isVideo
                    title: Tr.t("video.generate", Tr.revision)
                    lines: Tr.t("video.detail", Tr.revision).split("\n")
                    accessibilityLabel: Tr.t("video.info", Tr.revision)
                },
                Item { Layout.fillWidth: true }
            ]
            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: Tr.t("studio.model", Tr.revision)
                    color: Theme.text
                }
                Item { Layout.fillWidth: true }
                ComboBox {
                    objectName: "seriesPicker"
                    Layout.preferredWidth: 220
                    model: studioForm.screen.seriesOptions
                    textRole: "name"
                    valueRole: "id"
                    currentIndex: studioForm.screen.seriesOptions.findIndex(s => s.id === studioForm.studio.seriesID)
                    onActivated: studioForm.studio.seriesID = currentValue
                }
            }
            RowLayout {
                Layout.fillWidth: true
                visible: studioForm.screen.showsModePicker
                Label {
                    text: Tr.t("studio.mode", Tr.revision)
                    color: Theme.text
                }
                Item { Layout.fillWidth: true }
                ComboBox {
                    objectName: "modePicker"
                    Layout.preferredWidth: 220
                    model: studioForm.screen.modeOptions
                    textRole: "label"
                    valueRole: "model"
                    currentIndex: studioForm.screen.modeOptions.findIndex(m => m.model === studioForm.studio.modeID)
                    onActivated: studioForm.studio.modeID = currentValue
                }
            }
        }

        Repeater {
            objectName: "referenceSections"
            model: studioForm.screen.hasMode ? studioForm.screen.referenceSlots : []
            delegate: ReferenceImagesSection {
                required property var modelData
                objectName: "referenceSection_" + modelData.field
                Layout.fillWidth: true
                title: modelData.title
                isRequired: modelData.isRequired
                maxItems: modelData.maxItems
                images: modelData.images
                isUploading: modelData.isUploading
                tileSize: 76
                onAdd: studioForm.screen.requestPicker(modelData.field)
                onRemove: id => studioForm.screen.removeReference(id, modelData.field)
            }
        }

        StudioPromptSection {
            objectName: "promptSection"
            visible: studioForm.screen.hasMode && studioForm.screen.showsPromptSection
            Layout.fillWidth: true
            text: studioForm.studio.prompt
            isFocused: studioForm.screen.isPromptFocused
            placeholder: Tr.t(studioForm.isVideo ? "video.prompt.placeholder" : "image.prompt.placeholder", Tr.revision)
            onEdited: value => studioForm.studio.prompt = value
            onFocusEdited: focused => studioForm.screen.isPromptFocused = focused
        }

        StudioFormSection {
            objectName: "basicSection"
            visible: studioForm.screen.hasMode && studioForm.screen.showsBasicSection
            Layout.fillWidth: true
            GenerationParameterForm {
                Layout.fillWidth: true
                form: studioForm.studio.basicForm
            }
        }

        StudioFormSection {
            objectName: "advancedSection"
            visible: studioForm.screen.hasMode && studioForm.screen.showsAdvancedSection
            Layout.fillWidth: true
            AbstractButton {
                id: disclosure
                objectName: "advancedDisclosure"
                Layout.fillWidth: true
                implicitHeight: 26
                checkable: true
                checked: studioForm.studio.showsAdvanced
                onCheckedChanged: studioForm.studio.showsAdvanced = checked
                contentItem: RowLayout {
                    spacing: 6
                    Label {
                        Layout.fillWidth: true
                        text: Tr.t("studio.advanced", Tr.revision)
                        color: Theme.text
                    }
                    Icon {
                        Layout.preferredWidth: 14
                        Layout.preferredHeight: 14
                        symbol: disclosure.checked ? "chevron.down" : "chevron.right"
                        color: Theme.secondaryText
                    }
                }
            }
            GenerationParameterForm {
                objectName: "advancedForm"
                visible: studioForm.studio.showsAdvanced
                Layout.fillWidth: true
                form: studioForm.studio.advancedForm
            }
        }

        StudioGenerateSection {
            objectName: "generateSection"
            Layout.fillWidth: true
            readonly property bool busy: studioForm.studio.generation.isGenerating
            titleKey: studioForm.isVideo ? "video.generate" : "image.generate"
            systemImage: studioForm.isVideo ? "movieclapper" : "wand.and.sparkles"
            isBusy: busy
            busyText: busy ? studioForm.studio.progressText : ""
            isDisabled: busy || !studioForm.studio.canGenerate
            disabledHint: studioForm.studio.disabledHint !== undefined ? studioForm.studio.disabledHint : ""
            onCancel: studioForm.studio.stop()
            onAction: studioForm.studio.generate()
        }

        HiddenWhenSplit {
            objectName: "recentWrapper"
            visible: !isSplit && studioForm.screen.recentItems.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? implicitHeight : 0
            StudioRecentSection {
                objectName: "recentSection"
                width: parent.width
                items: studioForm.screen.recentItems
                minColumn: studioForm.isVideo ? 150 : 130
                onTapped: record => studioForm.screen.openItem(record)
            }
        }

        Item { Layout.preferredHeight: 12 }
    }
}
