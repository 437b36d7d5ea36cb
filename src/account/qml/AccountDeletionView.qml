import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Account

// The sheet that deletes the service account: what deletion means, the consent phrase to type,
// the destructive submit and the last failure. Cancel is unavailable while the request runs.
Page {
    id: sheet
    objectName: "accountDeletionView"
    required property AccountDeletionModel model
    signal closeRequested()

    implicitWidth: 480
    implicitHeight: 540
    title: Tr.t("account.delete", Tr.revision)
    background: Rectangle { color: Theme.background }

    Connections {
        target: sheet.model
        function onCloseRequested() { sheet.closeRequested() }
    }

    header: ToolBar {
        background: Rectangle { color: Theme.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            Button {
                objectName: "cancelButton"
                text: Tr.t("common.cancel", Tr.revision)
                enabled: !sheet.model.isWorking
                flat: true
                onClicked: sheet.closeRequested()
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: sheet.title
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Item { implicitWidth: 60 }
        }
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        ColumnLayout {
            width: parent.width
            spacing: 16

            Rectangle {
                Layout.fillWidth: true
                Layout.margins: 16
                Layout.bottomMargin: 0
                radius: 10
                color: Theme.surface
                implicitHeight: warning.implicitHeight + 24
                ColumnLayout {
                    id: warning
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 12
                    RowLayout {
                        spacing: 8
                        Icon {
                            Layout.preferredWidth: 16
                            Layout.preferredHeight: 16
                            symbol: "exclamationmark.triangle.fill"
                            color: Theme.destructive
                        }
                        Label {
                            Layout.fillWidth: true
                            text: Tr.t("account.delete.warning.title", Tr.revision)
                            color: Theme.destructive
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }
                    }
                    Repeater {
                        model: ["account.delete.point.assets", "account.delete.point.products", "account.delete.point.grace"]
                        delegate: RowLayout {
                            required property string modelData
                            Layout.fillWidth: true
                            spacing: 8
                            Label { Layout.alignment: Qt.AlignTop; text: "•"; color: Theme.text }
                            Label {
                                Layout.fillWidth: true
                                text: Tr.t(modelData, Tr.revision)
                                color: Theme.text
                                wrapMode: Text.Wrap
                                font.pointSize: Qt.application.font.pointSize * 0.92
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 6
                Label {
                    objectName: "consentPrompt"
                    Layout.fillWidth: true
                    text: Tr.revision >= 0 ? sheet.model.prompt : ""
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    font.pointSize: Qt.application.font.pointSize * 0.85
                }
                TextField {
                    id: consentField
                    objectName: "consentField"
                    Layout.fillWidth: true
                    placeholderText: Tr.revision >= 0 ? sheet.model.phrase : ""
                    text: sheet.model.consent
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onTextEdited: sheet.model.consent = text
                    onAccepted: sheet.model.returnPressed()
                    Component.onCompleted: forceActiveFocus()
                }
            }

            Button {
                objectName: "deleteSubmit"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                enabled: sheet.model.canSubmit
                onClicked: sheet.model.submit()
                contentItem: Item {
                    implicitHeight: 36
                    Row {
                        spacing: 8
                        anchors.centerIn: parent
                        Spinner {
                            objectName: "deleteSpinner"
                            visible: sheet.model.isWorking
                            running: sheet.model.isWorking
                            width: 16
                            height: 16
                            anchors.verticalCenter: parent.verticalCenter
                            color: Theme.secondaryText
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Tr.t("account.delete.submit", Tr.revision)
                            color: Theme.destructive
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }

            Label {
                objectName: "deletionError"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                visible: sheet.model.errorMessage.length > 0
                text: sheet.model.errorMessage
                textFormat: Text.PlainText
                color: Theme.destructive
                wrapMode: Text.Wrap
            }
        }
    }
}
