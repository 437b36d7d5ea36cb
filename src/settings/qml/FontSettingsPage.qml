import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui
import Halvern.Settings

// The chat font page: a live preview, the body size and the family list with its search. Every
// choice is written at once; the chat follows the same preferences.
Rectangle {
    id: page
    objectName: "fontSettingsPage"
    property FontSettingsModel model: FontSettingsModel {}
    readonly property real baseSize: Qt.application.font.pointSize

    color: Theme.background
    implicitWidth: 640
    implicitHeight: 720

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            x: Math.max(24, (scroll.availableWidth - 720) / 2)
            width: Math.min(720, scroll.availableWidth - 48)
            spacing: 18

            Label {
                objectName: "pageTitle"
                Layout.topMargin: 20
                text: Tr.t("settings.font", Tr.revision)
                font.pointSize: page.baseSize * 1.4
                font.weight: Font.DemiBold
            }

            GroupedSection {
                objectName: "previewSection"
                Layout.fillWidth: true
                header: SectionHeader {
                    title: Tr.t("settings.font.preview", Tr.revision)
                    detail: Tr.t("settings.font.preview.detail", Tr.revision)
                    infoLabel: Tr.t("settings.font.preview.info", Tr.revision)
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    spacing: 10

                    FontMetrics {
                        id: previewMetrics
                        font: page.model.previewFont
                    }
                    Text {
                        objectName: "previewText"
                        Layout.fillWidth: true
                        text: Tr.t("settings.font.preview.text", Tr.revision)
                        font: page.model.previewFont
                        color: Theme.text
                        wrapMode: Text.Wrap
                        // The chat's line spacing: the extra space added between two lines.
                        lineHeightMode: Text.FixedHeight
                        lineHeight: previewMetrics.height + page.model.lineSpacing
                    }
                    Rectangle {
                        objectName: "codeSample"
                        implicitWidth: codeText.implicitWidth + 16
                        implicitHeight: codeText.implicitHeight + 8
                        radius: 6
                        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                        Text {
                            id: codeText
                            x: 8
                            y: 4
                            text: "let answer = 42  // code"
                            textFormat: Text.PlainText
                            font: page.model.codeFont
                            color: Theme.text
                        }
                    }
                }
            }

            GroupedSection {
                objectName: "sizeSection"
                Layout.fillWidth: true
                header: SectionHeader { title: Tr.t("settings.font.size", Tr.revision) }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    spacing: 12
                    Label { text: "A"; font.pixelSize: 12 }
                    Slider {
                        objectName: "sizeSlider"
                        Layout.fillWidth: true
                        from: 12
                        to: 20
                        stepSize: 1
                        snapMode: Slider.SnapAlways
                        value: page.model.size
                        // Only the user's moves write: a stored 25 shows at the end without being rewritten.
                        onMoved: page.model.size = value
                        Accessible.name: Tr.t("settings.font.size", Tr.revision)
                    }
                    Label { text: "A"; font.pixelSize: 20 }
                    Label {
                        objectName: "sizeLabel"
                        Layout.preferredWidth: 44
                        horizontalAlignment: Text.AlignRight
                        text: page.model.sizeLabel
                        color: Theme.secondaryText
                    }
                }
                ThemedButton {
                    objectName: "resetButton"
                    Layout.bottomMargin: 4
                    visible: page.model.showsReset
                    text: Tr.t("settings.font.reset", Tr.revision)
                    onClicked: page.model.reset()
                }
            }

            GroupedSection {
                objectName: "familySection"
                Layout.fillWidth: true
                Layout.bottomMargin: 24
                header: SectionHeader {
                    title: Tr.t("settings.font", Tr.revision)
                    detail: Tr.t("settings.font.list.detail", Tr.revision)
                    infoLabel: Tr.t("settings.font.list.info", Tr.revision)
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Icon {
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                        symbol: "magnifyingglass"
                        color: Theme.secondaryText
                    }
                    TextField {
                        objectName: "searchField"
                        Layout.fillWidth: true
                        placeholderText: Tr.t("settings.font.search", Tr.revision)
                        text: page.model.query
                        background: null
                        onTextEdited: page.model.query = text
                    }
                    ToolButton {
                        objectName: "clearButton"
                        visible: page.model.query.length > 0
                        flat: true
                        Accessible.name: Tr.t("common.clear", Tr.revision)
                        onClicked: page.model.query = ""
                        contentItem: Icon {
                            implicitWidth: 16
                            implicitHeight: 16
                            symbol: "xmark.circle.fill"
                            color: Theme.secondaryText
                        }
                    }
                }

                ListView {
                    id: familyList
                    objectName: "familyList"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(contentHeight, 380)
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: page.model.rows
                    ScrollBar.vertical: ScrollBar {}

                    delegate: AbstractButton {
                        id: familyRow
                        required property int index
                        required property string family
                        required property string title
                        required property bool isSystem
                        required property bool isChecked

                        objectName: "familyRow" + index
                        width: ListView.view.width
                        implicitHeight: 34
                        Accessible.name: title
                        Accessible.checkable: true
                        Accessible.checked: isChecked
                        onClicked: page.model.chooseRow(index)

                        background: Rectangle {
                            color: familyRow.hovered ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.04) : "transparent"
                            Rectangle {
                                width: parent.width
                                height: 1
                                color: Theme.separator
                            }
                        }
                        contentItem: RowLayout {
                            spacing: 8
                            Text {
                                Layout.fillWidth: true
                                text: familyRow.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Theme.text
                                // The name is always readable: a symbol font would draw it in
                                // its own glyphs. The sample beside it shows the family.
                                font: Qt.application.font
                            }
                            Text {
                                objectName: "familySample"
                                visible: !familyRow.isSystem
                                text: "Aa Bb 123"
                                textFormat: Text.PlainText
                                maximumLineCount: 1
                                color: Theme.secondaryText
                                font: Qt.font({ family: familyRow.family, pixelSize: 15 })
                            }
                            Icon {
                                objectName: "checkmark"
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                                visible: familyRow.isChecked
                                symbol: "checkmark"
                                color: Theme.accent
                            }
                        }
                    }
                }
            }
        }
    }
}
