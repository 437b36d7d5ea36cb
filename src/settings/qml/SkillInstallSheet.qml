import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// Installing skills from one source: the address field (GitHub and index), the skills found with
// their ticks, the report of failures, and Cancel and Install.
Page {
    id: page
    objectName: "skillInstallSheet"
    required property SkillInstallModel sheet
    signal done()

    implicitWidth: 600
    implicitHeight: 520
    background: Rectangle { color: Theme.background }

    Connections {
        target: page.sheet
        function onFinished() { page.done() }
    }

    header: ColumnLayout {
        spacing: 0
        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 18
            Layout.bottomMargin: 10
            text: Tr.t(page.sheet.titleKey, Tr.revision)
            font.weight: Font.DemiBold
            font.pointSize: Qt.application.font.pointSize * 1.1
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 10
            visible: page.sheet.showsInput
            TextField {
                objectName: "inputField"
                Layout.fillWidth: true
                placeholderText: Tr.t(page.sheet.placeholderKey, Tr.revision)
                text: page.sheet.input
                onTextEdited: page.sheet.input = text
                // Return looks up even while a lookup runs; the newest one wins.
                onAccepted: page.sheet.lookup()
            }
            ThemedButton {
                objectName: "lookupButton"
                text: Tr.t("skills.lookup", Tr.revision)
                enabled: page.sheet.canLookup
                onClicked: page.sheet.lookup()
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.separator }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                objectName: "workingIndicator"
                anchors.centerIn: parent
                visible: page.sheet.isWorking
                running: visible
                color: Theme.secondaryText
            }
            ListView {
                id: list
                objectName: "candidateList"
                anchors.fill: parent
                anchors.margins: 8
                clip: true
                visible: !page.sheet.isWorking && count > 0
                model: page.sheet.candidates
                spacing: 4
                delegate: CheckDelegate {
                    required property var modelData
                    width: ListView.view.width
                    checked: modelData.ticked
                    onToggled: page.sheet.setTicked(modelData.location, checked)
                    Accessible.name: modelData.name
                    contentItem: ColumnLayout {
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            Layout.rightMargin: 32
                            text: modelData.name
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            Layout.rightMargin: 32
                            text: modelData.description
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: Theme.secondaryText
                            font.pointSize: Qt.application.font.pointSize * 0.92
                        }
                    }
                }
            }
            Label {
                objectName: "areaText"
                anchors.fill: parent
                anchors.margins: 30
                visible: !page.sheet.isWorking && list.count === 0
                text: page.sheet.areaText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Theme.secondaryText
            }
        }
        Label {
            objectName: "reportText"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 8
            visible: page.sheet.message.length > 0 && list.count > 0
            text: page.sheet.message
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.secondaryText
            font.pointSize: Qt.application.font.pointSize * 0.92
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
            Label {
                Layout.fillWidth: true
                text: Tr.t("skills.install.warning", Tr.revision)
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.secondaryText
                font.pointSize: Qt.application.font.pointSize * 0.85
            }
            ThemedButton {
                objectName: "cancelButton"
                text: Tr.t("common.cancel", Tr.revision)
                onClicked: page.done()
            }
            ThemedButton {
                objectName: "installButton"
                text: Tr.t("skills.install.action", Tr.revision)
                highlighted: true
                enabled: page.sheet.canInstall
                onClicked: page.sheet.install()
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        onActivated: page.done()
    }
}
