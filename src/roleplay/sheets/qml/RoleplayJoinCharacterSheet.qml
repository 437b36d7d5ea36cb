import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Roleplay

// Brings one more library character into a running story: create one on the spot or pick one,
// say why it turns up, Join. A full cast shows only why nothing can join. The host closes the
// sheet on `closed`.
Item {
    id: sheet
    objectName: "joinSheet"
    required property RoleplayJoinCharacterView view
    signal closed()

    implicitWidth: 520
    implicitHeight: 560

    Component.onCompleted: view.runAppear()
    Connections {
        target: sheet.view
        function onCloseRequested() { sheet.closed() }
    }

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: formPage
    }

    Component {
        id: pickerPage
        ColumnLayout {
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                ThemedButton {
                    objectName: "pickerBack"
                    text: "‹"
                    onClicked: stack.pop()
                }
                Label {
                    Layout.fillWidth: true
                    text: Tr.t("roleplay.join.pick", Tr.revision)
                    font.weight: Font.DemiBold
                    font.pixelSize: 15
                    color: Theme.text
                }
            }
            RoleplayRolePickerPage {
                Layout.fillWidth: true
                Layout.fillHeight: true
                picker: sheet.view.picker
                onDone: stack.pop()
            }
        }
    }

    Component {
        id: formPage
        ColumnLayout {
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                ThemedButton {
                    objectName: "cancelButton"
                    text: Tr.t("common.cancel", Tr.revision)
                    onClicked: sheet.closed()
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: Tr.t("roleplay.join.title", Tr.revision)
                    font.weight: Font.DemiBold
                    font.pixelSize: 15
                    color: Theme.text
                }
                ThemedButton {
                    objectName: "joinButton"
                    highlighted: true
                    font.weight: Font.DemiBold
                    text: Tr.t("roleplay.join.action", Tr.revision)
                    enabled: sheet.view.canJoin
                    onClicked: sheet.view.runJoin()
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
                        visible: sheet.view.isFull
                        Label {
                            objectName: "fullNotice"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: Tr.format("roleplay.join.full %lld", [8], Tr.revision)
                            color: Theme.secondaryText
                        }
                    }

                    RoleplayFormSection {
                        Layout.fillWidth: true
                        visible: !sheet.view.isFull
                        AbstractButton {
                            objectName: "createButton"
                            Layout.fillWidth: true
                            implicitHeight: createRow.implicitHeight
                            onClicked: editorHost.active = true
                            contentItem: RowLayout {
                                id: createRow
                                spacing: 10
                                Rectangle {
                                    Layout.preferredWidth: 30
                                    Layout.preferredHeight: 30
                                    radius: 15
                                    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                                    Icon {
                                        anchors.centerIn: parent
                                        width: 14
                                        height: 14
                                        symbol: "plus"
                                        color: Theme.accent
                                    }
                                }
                                ColumnLayout {
                                    spacing: 2
                                    Layout.fillWidth: true
                                    Label {
                                        text: Tr.t("roleplay.join.create", Tr.revision)
                                        color: Theme.accent
                                    }
                                    Label {
                                        text: Tr.t("roleplay.join.create.hint", Tr.revision)
                                        font.pixelSize: 11
                                        color: Theme.secondaryText
                                    }
                                }
                            }
                            background: Item {}
                        }
                    }

                    RoleplayFormSection {
                        Layout.fillWidth: true
                        visible: !sheet.view.isFull && !sheet.view.hasAvailableRoles
                        Label {
                            objectName: "noneNotice"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: Tr.t("roleplay.join.none", Tr.revision)
                            color: Theme.secondaryText
                        }
                    }

                    RoleplayFormSection {
                        Layout.fillWidth: true
                        visible: !sheet.view.isFull && sheet.view.hasAvailableRoles
                        header: Tr.t("roleplay.join.pick", Tr.revision)
                        AbstractButton {
                            objectName: "pickRow"
                            Layout.fillWidth: true
                            implicitHeight: Math.max(32, pickContent.implicitHeight)
                            onClicked: stack.push(pickerPage)
                            background: Item {}
                            contentItem: RowLayout {
                                id: pickContent
                                RoleplayRoleLabel {
                                    Layout.fillWidth: true
                                    visible: sheet.view.hasSelection
                                    name: sheet.view.selectedRole.name || ""
                                    description: sheet.view.selectedRole.description || ""
                                    avatar: sheet.view.selectedRole.avatar || ""
                                    avatarSize: 30
                                }
                                Label {
                                    Layout.fillWidth: true
                                    visible: !sheet.view.hasSelection
                                    text: Tr.t("roleplay.join.choose", Tr.revision)
                                    color: Theme.accent
                                }
                                Label {
                                    text: "›"
                                    color: Theme.secondaryText
                                }
                            }
                        }
                    }

                    RoleplayFormSection {
                        Layout.fillWidth: true
                        visible: !sheet.view.isFull && sheet.view.hasAvailableRoles
                        header: Tr.t("roleplay.join.reason", Tr.revision)
                        footer: Tr.t("roleplay.join.reason.footer", Tr.revision)
                        RoleplayTextEditor {
                            objectName: "reasonField"
                            Layout.fillWidth: true
                            Layout.maximumHeight: 4 * 20 + 12
                            minHeight: 2 * 20
                            placeholder: Tr.t("roleplay.join.reason.placeholder", Tr.revision)
                            text: sheet.view.reason
                            onTextChanged: if (text !== sheet.view.reason) sheet.view.reason = text
                        }
                    }

                    RoleplayFormSection {
                        Layout.fillWidth: true
                        visible: sheet.view.errorText.length > 0
                        Label {
                            objectName: "joinError"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: sheet.view.errorText
                            color: Theme.destructive
                        }
                    }
                    Item { implicitHeight: 8 }
                }
            }
        }
    }

    // The character editor for a character made here; the saved one becomes the choice.
    Loader {
        id: editorHost
        active: false
        sourceComponent: Item {
            RoleplayCharacterEditorSheet {
                readonly property var ownedView: RoleplayCharacterEditors.make("")
                view: ownedView
                onSaved: roleID => sheet.view.characterCreated(roleID)
                onFinished: editorHost.active = false
            }
        }
    }
}
