import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// One participant of a running story: avatar, name and gender, affection, presence, stage events
// with the nickname, portraits per stage, appearance, likes, dislikes and personality. Each
// section shows only when it has something. Done closes it (`closed`); the host puts its own
// presence controls into `presenceSection`.
Item {
    id: sheet
    objectName: "participantSheet"
    required property RoleplayParticipantInfo info
    signal closed()

    implicitWidth: 520
    implicitHeight: 640

    Component.onCompleted: info.appear()
    Component.onDestruction: info.finish()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Item { Layout.preferredWidth: doneButton.implicitWidth }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: sheet.info.name
                elide: Text.ElideRight
                font.weight: Font.DemiBold
                font.pixelSize: 15
                color: Theme.text
            }
            ThemedButton {
                id: doneButton
                objectName: "doneButton"
                highlighted: true
                text: Tr.t("common.done", Tr.revision)
                onClicked: {
                    sheet.info.finish()
                    sheet.closed()
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            ColumnLayout {
                x: 16
                width: scroller.availableWidth - 32
                spacing: 18
                Item { implicitHeight: 2 }

                RoleplayFormSection {
                    Layout.fillWidth: true
                    RowLayout {
                        spacing: 14
                        RoleplayAvatarView {
                            name: sheet.info.name
                            avatar: sheet.info.avatar
                            size: 56
                        }
                        ColumnLayout {
                            spacing: 4
                            Label {
                                objectName: "participantName"
                                text: sheet.info.name
                                font.pixelSize: 17
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            Label {
                                objectName: "genderLine"
                                visible: sheet.info.genderKey.length > 0
                                text: visible ? Tr.t(sheet.info.genderKey, Tr.revision) : ""
                                color: Theme.secondaryText
                            }
                        }
                    }
                }

                RoleplayFormSection {
                    objectName: "affectionSection"
                    Layout.fillWidth: true
                    visible: sheet.info.hasAffection
                    header: Tr.t("roleplay.affection.title", Tr.revision)
                    RoleplayAffectionProgress {
                        Layout.fillWidth: true
                        value: sheet.info.affection
                    }
                }

                RoleplayFormSection {
                    objectName: "presenceSection"
                    Layout.fillWidth: true
                    visible: sheet.info.showsPresence
                    header: Tr.t("roleplay.presence.title", Tr.revision)
                    footer: Tr.t("roleplay.presence.footer", Tr.revision)
                    RowLayout {
                        visible: sheet.info.isAbsent
                        spacing: 6
                        Icon {
                            Layout.preferredWidth: 14
                            Layout.preferredHeight: 14
                            symbol: "figure.walk.departure"
                            color: Theme.secondaryText
                        }
                        Label {
                            objectName: "awayText"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            color: Theme.secondaryText
                            text: sheet.info.absentReason.length > 0
                                  ? Tr.format("roleplay.presence.awayBecause %@", [sheet.info.absentReason], Tr.revision)
                                  : Tr.t("roleplay.presence.away", Tr.revision)
                        }
                    }
                    TextField {
                        objectName: "presenceReasonField"
                        Layout.fillWidth: true
                        placeholderText: Tr.t(sheet.info.isAbsent ? "roleplay.presence.returnReason"
                                                                  : "roleplay.presence.leaveReason", Tr.revision)
                        text: sheet.info.presenceReason
                        onTextEdited: sheet.info.presenceReason = text
                    }
                    AbstractButton {
                        objectName: "presenceButton"
                        Layout.fillWidth: true
                        implicitHeight: 28
                        enabled: sheet.info.isAbsent ? sheet.info.canReturn : sheet.info.canLeave
                        onClicked: sheet.info.runSubmitPresence(!sheet.info.isAbsent)
                        background: Item {}
                        contentItem: RowLayout {
                            spacing: 6
                            opacity: parent.enabled ? 1 : 0.45
                            Icon {
                                Layout.preferredWidth: 14
                                Layout.preferredHeight: 14
                                symbol: sheet.info.isAbsent ? "figure.walk.arrival" : "figure.walk.departure"
                                color: Theme.accent
                            }
                            Label {
                                Layout.fillWidth: true
                                text: Tr.t(sheet.info.isAbsent ? "roleplay.presence.return" : "roleplay.presence.leave",
                                           Tr.revision)
                                color: Theme.accent
                            }
                            Spinner {
                                visible: sheet.info.presenceWorking
                                running: visible
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                                color: Theme.secondaryText
                            }
                        }
                    }
                }

                RoleplayStageEventSection {
                    objectName: "stageEventSection"
                    Layout.fillWidth: true
                    visible: sheet.info.showsStageEvents
                    played: sheet.info.playedEvents
                    affection: sheet.info.affection
                    nickname: sheet.info.nicknameDraft
                    onNicknameChanged: if (nickname !== sheet.info.nicknameDraft) sheet.info.nicknameDraft = nickname
                }

                RoleplayFormSection {
                    objectName: "portraitsSection"
                    Layout.fillWidth: true
                    visible: sheet.info.album !== null
                    header: Tr.t("roleplay.album.portraits", Tr.revision)
                    footer: Tr.t("roleplay.album.portraits.footer", Tr.revision)
                    Loader {
                        Layout.fillWidth: true
                        active: sheet.info.album !== null
                        sourceComponent: RoleplayPortraitStages {
                            album: sheet.info.album
                            sessionID: sheet.info.sessionID
                            participantID: sheet.info.participantID
                            affection: sheet.info.hasAffection ? sheet.info.affection : undefined
                        }
                    }
                }

                Repeater {
                    model: [
                        { name: "appearanceSection", key: "roleplay.info.appearance", text: sheet.info.appearance, selectable: false },
                        { name: "likesSection", key: "roleplay.editor.likes", text: sheet.info.likes, selectable: false },
                        { name: "dislikesSection", key: "roleplay.editor.dislikes", text: sheet.info.dislikes, selectable: false },
                        { name: "promptSection", key: "roleplay.info.prompt", text: sheet.info.prompt, selectable: true }
                    ]
                    delegate: RoleplayFormSection {
                        required property var modelData
                        objectName: modelData.name
                        Layout.fillWidth: true
                        // A text of spaces still counts; nothing is trimmed.
                        visible: modelData.text.length > 0
                        header: Tr.t(modelData.key, Tr.revision)
                        TextEdit {
                            Layout.fillWidth: true
                            text: modelData.text
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: modelData.selectable
                            wrapMode: TextEdit.Wrap
                            color: Theme.text
                            selectionColor: Theme.accent
                        }
                    }
                }
                Item { implicitHeight: 8 }
            }
        }
    }

    Loader {
        active: sheet.info.album !== null
        sourceComponent: RoleplayPortraitPrompts {
            album: sheet.info.album
        }
    }
}
