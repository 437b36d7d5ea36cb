import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui
import Halvern.Settings

// The display language page: pressing a row writes "app_language" and every text of the
// application follows at once; language names stay in their own language.
Rectangle {
    id: page
    objectName: "languageSettingsPage"
    property LanguageSettingsModel model: LanguageSettingsModel {}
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
                text: Tr.t("language.title", Tr.revision)
                font.pointSize: page.baseSize * 1.4
                font.weight: Font.DemiBold
            }

            GroupedSection {
                Layout.fillWidth: true
                Layout.bottomMargin: 24
                header: SectionHeader {
                    objectName: "languageHeader"
                    title: Tr.t("language.section", Tr.revision)
                    detail: Tr.t("language.detail", Tr.revision)
                    infoLabel: Tr.t("language.info", Tr.revision)
                }

                Repeater {
                    model: page.model

                    AbstractButton {
                        id: languageRow
                        required property int index
                        required property string code
                        required property string title
                        required property bool isSystem
                        required property bool isChecked
                        required property string detail

                        objectName: "languageRow_" + code
                        Layout.fillWidth: true
                        Accessible.name: title
                        Accessible.checkable: true
                        Accessible.checked: isChecked
                        onClicked: page.model.choose(index)

                        background: Item {
                            Rectangle {
                                visible: languageRow.index > 0
                                width: parent.width
                                height: 1
                                color: Theme.separator
                            }
                        }
                        contentItem: RowLayout {
                            spacing: 8
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.topMargin: 8
                                Layout.bottomMargin: 8
                                spacing: 2
                                Label {
                                    objectName: "rowTitle"
                                    Layout.fillWidth: true
                                    // The system row's title is an interface text; the others are names.
                                    text: languageRow.isSystem ? Tr.t("language.followSystem", Tr.revision) : languageRow.title
                                    textFormat: Text.PlainText
                                    color: Theme.text
                                    elide: Text.ElideRight
                                }
                                Label {
                                    objectName: "systemDetail"
                                    Layout.fillWidth: true
                                    visible: languageRow.isSystem && languageRow.detail.length > 0
                                    text: languageRow.detail
                                    textFormat: Text.PlainText
                                    font.pointSize: page.baseSize * 0.85
                                    color: Theme.secondaryText
                                }
                            }
                            Icon {
                                objectName: "checkmark"
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                                visible: languageRow.isChecked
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
