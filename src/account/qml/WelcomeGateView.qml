import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Mascot
import Halvern.Account

// The welcome gate in place of the main window: its four stages over one view-model. It never
// closes itself: the root view removes it once a session or key exists, or on skip.
Rectangle {
    id: gate
    property bool isExpired: false
    // Every gate starts from a fresh state.
    property WelcomeGateModel model: WelcomeGateModel {}
    signal skip()

    color: Theme.background
    Component.onCompleted: {
        gate.model.isExpired = Qt.binding(() => gate.isExpired)
        gate.model.start()
    }

    Connections {
        target: gate.model
        function onFocusChanged() {
            if (gate.model.focus === WelcomeGateModel.NoField)
                column.forceActiveFocus()
            else if (formStage.visible)
                formStage.focusField(gate.model.focus)
            else if (keyStage.visible)
                keyStage.focusField(gate.model.focus)
        }
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 16)
        boundsBehavior: contentHeight > height ? Flickable.DragOverBounds : Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        // A click beside the controls leaves the fields.
        MouseArea {
            width: scroll.contentWidth
            height: scroll.contentHeight
            onClicked: gate.model.focus = WelcomeGateModel.NoField
        }

        ColumnLayout {
            id: column
            width: Math.min(420, scroll.width - 48)
            x: (scroll.width - width) / 2
            height: Math.max(implicitHeight, scroll.height - 16)
            spacing: 0

            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: gate.model.stage === WelcomeGateModel.Welcome ? 24 : 28
            }

            // The hero of the welcome stage.
            ColumnLayout {
                objectName: "hero"
                visible: gate.model.stage === WelcomeGateModel.Welcome
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                spacing: 22
                MascotIllustration {
                    objectName: "welcomeMascot"
                    Layout.alignment: Qt.AlignHCenter
                    art: "wave"
                    artHeight: 200
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    BrandLockup {
                        Layout.alignment: Qt.AlignHCenter
                        logoSize: 34
                        nameSize: 34
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: Tr.t("welcome.tagline", Tr.revision)
                        color: Theme.secondaryText
                    }
                }
            }
            // The smaller lockup above the cards.
            BrandLockup {
                objectName: "smallLockup"
                visible: gate.model.stage !== WelcomeGateModel.Welcome
                Layout.alignment: Qt.AlignHCenter
                stacked: true
                logoSize: 56
                nameSize: 26
            }

            Item {
                Layout.preferredHeight: gate.model.stage === WelcomeGateModel.Welcome ? 20 : 32
            }

            Item {
                objectName: "stageContent"
                Layout.fillWidth: true
                implicitHeight: welcomeStage.visible ? welcomeStage.implicitHeight
                              : formStage.visible ? formStage.implicitHeight : keyStage.implicitHeight

                WelcomeStage {
                    id: welcomeStage
                    objectName: "welcomeStage"
                    width: parent.width
                    model: gate.model
                    visible: gate.model.stage === WelcomeGateModel.Welcome
                    onSkip: gate.skip()
                }
                AccountFormStage {
                    id: formStage
                    objectName: "accountForm"
                    width: parent.width
                    model: gate.model
                    visible: gate.model.stage === WelcomeGateModel.SignIn
                             || gate.model.stage === WelcomeGateModel.Register
                }
                ApiKeyStage {
                    id: keyStage
                    objectName: "apiKeyStage"
                    width: parent.width
                    model: gate.model
                    visible: gate.model.stage === WelcomeGateModel.ApiKey
                }
                PixelMascot {
                    objectName: "gateMascot"
                    visible: gate.model.stage !== WelcomeGateModel.Welcome
                    size: 52
                    mirrored: false
                    mood: gate.model.isWorking ? "working" : "happy"
                    anchors.right: parent.right
                    anchors.rightMargin: 22
                    y: -46
                }
            }

            Button {
                objectName: "privacyLink"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 18
                flat: true
                background: Item {}
                focusPolicy: Qt.TabFocus
                contentItem: Label {
                    text: Tr.t("settings.privacy", Tr.revision)
                    font.pointSize: Qt.application.font.pointSize * 0.85
                    font.underline: true
                    color: Theme.secondaryText
                }
                onClicked: gate.model.showingPrivacy = true
            }
        }
    }
}
