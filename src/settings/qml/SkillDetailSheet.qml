import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// One skill read-only: name and origin, the text of its SKILL.md, its other files; reveal the
// SKILL.md in the file browser, and Done.
Page {
    id: page
    objectName: "skillDetailSheet"
    required property SkillDetailModel detail
    signal done()

    implicitWidth: 620
    implicitHeight: 560
    background: Rectangle { color: Theme.background }

    header: ColumnLayout {
        spacing: 4
        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 18
            text: page.detail.name
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
            font.pointSize: Qt.application.font.pointSize * 1.1
            elide: Text.ElideRight
        }
        TextEdit {
            objectName: "originText"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 10
            text: page.detail.originText
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: Theme.secondaryText
            font.pointSize: Qt.application.font.pointSize * 0.85
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.separator }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            x: 20
            y: 20
            width: scroll.availableWidth - 40
            spacing: 14

            TextEdit {
                objectName: "manifestText"
                Layout.fillWidth: true
                text: page.detail.manifestText
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.text
                font.family: "monospace"
                font.pointSize: Qt.application.font.pointSize * 0.92
            }
            ColumnLayout {
                objectName: "fileList"
                Layout.fillWidth: true
                Layout.bottomMargin: 20
                visible: page.detail.files.length > 0
                spacing: 4
                Label {
                    text: Tr.t("skills.files", Tr.revision)
                    font.weight: Font.DemiBold
                    font.pointSize: Qt.application.font.pointSize * 0.92
                }
                Repeater {
                    model: page.detail.files
                    delegate: RowLayout {
                        required property string modelData
                        spacing: 6
                        Icon {
                            Layout.preferredWidth: 13
                            Layout.preferredHeight: 13
                            symbol: "doc"
                            color: Theme.secondaryText
                        }
                        Label {
                            text: modelData
                            textFormat: Text.PlainText
                            color: Theme.secondaryText
                            font.pointSize: Qt.application.font.pointSize * 0.92
                        }
                    }
                }
            }
        }
    }

    footer: Rectangle {
        implicitHeight: bar.implicitHeight + 24
        color: Theme.background
        Rectangle { width: parent.width; height: 1; color: Theme.separator }
        RowLayout {
            id: bar
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            ThemedButton {
                objectName: "revealButton"
                text: Tr.t("skills.reveal", Tr.revision)
                onClicked: page.detail.reveal()
            }
            Item { Layout.fillWidth: true }
            ThemedButton {
                objectName: "doneButton"
                text: Tr.t("common.done", Tr.revision)
                highlighted: true
                onClicked: page.done()
            }
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: page.done()
    }
}
