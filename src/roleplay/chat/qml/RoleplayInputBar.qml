import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

// Who speaks next, the editing banner, the mode chips with the model menu, act-for-me and join,
// and the text field with send or stop. Return sends, Shift+Return breaks the line, Tab and
// Shift+Tab move the focus on and back, Escape stops a running turn. Every decision is the view's.
Column {
    id: bar
    objectName: "inputBar"

    required property RoleplayChatView view

    spacing: 6

    function focusField() { field.forceActiveFocus() }

    // --- who speaks next
    Flickable {
        objectName: "speakerStrip"
        visible: bar.view.showsSpeakerStrip
        enabled: !bar.view.isBusy
        width: bar.width
        height: visible ? chips.implicitHeight : 0
        contentWidth: chips.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        clip: true
        Row {
            id: chips
            leftPadding: 2
            rightPadding: 2
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 13
                height: 13
                symbol: "hand.point.up.left"
                color: Theme.secondaryText
                Accessible.name: Tr.t("roleplay.chat.speakHint", Tr.revision)
                HoverHandler { id: hintHover }
                ToolTip.visible: hintHover.hovered
                ToolTip.text: Tr.t("roleplay.chat.speakHint", Tr.revision)
            }
            Repeater {
                model: bar.view.speakerChips
                delegate: AbstractButton {
                    id: chip
                    required property var modelData
                    readonly property string title: modelData.isNarrator ? Tr.t("roleplay.narrator", Tr.revision) : modelData.title
                    objectName: "speakerChip-" + (modelData.isNarrator ? "narrator" : modelData.participantID)
                    enabled: !modelData.isAway
                    opacity: modelData.isAway ? 0.45 : 1
                    Accessible.name: Tr.format("roleplay.chat.speakAs %@", [title], Tr.revision)
                    ToolTip.visible: hovered
                    ToolTip.text: modelData.isAway ? Tr.format("roleplay.presence.awayHelp %@", [title], Tr.revision)
                                                   : Tr.format("roleplay.chat.speakAs %@", [title], Tr.revision)
                    onClicked: bar.view.speak(modelData.participantID)
                    leftPadding: 3
                    rightPadding: 10
                    topPadding: 3
                    bottomPadding: 3
                    background: Rectangle {
                        radius: height / 2
                        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, chip.hovered ? 0.11 : 0.07)
                    }
                    contentItem: Row {
                        spacing: 6
                        RoleplayAvatarView {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 20
                            name: chip.modelData.name
                            avatar: chip.modelData.avatar
                            opacity: chip.modelData.isAway ? 0.6 : 1
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.title
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Theme.text
                        }
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: chip.modelData.isAway
                            width: 12
                            height: 12
                            symbol: "figure.walk.departure"
                            color: Theme.secondaryText
                            Accessible.name: Tr.t("roleplay.presence.away", Tr.revision)
                        }
                        RoleplayAffectionBadge {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !chip.modelData.isAway && chip.modelData.affection !== undefined
                                     && chip.modelData.affection !== null
                            value: visible ? chip.modelData.affection : 0
                        }
                    }
                }
            }
        }
    }

    // --- editing an earlier line
    Rectangle {
        objectName: "editingBanner"
        visible: bar.view.isEditing
        width: bar.width
        height: visible ? banner.implicitHeight + 16 : 0
        radius: 12
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)
        Row {
            id: banner
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 24
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                symbol: "arrow.counterclockwise"
                color: Theme.accent
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: banner.width - 14 - cancelEdit.width - 16
                spacing: 1
                Text {
                    text: Tr.t("roleplay.chat.editing.title", Tr.revision)
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: Tr.t("roleplay.chat.editing.message", Tr.revision)
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }
            }
            ThemedButton {
                id: cancelEdit
                objectName: "cancelEditing"
                anchors.verticalCenter: parent.verticalCenter
                text: Tr.t("common.cancel", Tr.revision)
                onClicked: bar.view.cancelEditing()
            }
        }
    }

    // --- mode, model, act-for-me and join
    Row {
        id: modeRow
        width: bar.width
        spacing: 6
        Repeater {
            model: [
                { mode: "character", symbol: "person.wave.2.fill" },
                { mode: "director", symbol: "movieclapper.fill" }
            ]
            delegate: AbstractButton {
                id: modeChip
                required property var modelData
                readonly property bool selected: bar.view.inputMode === modelData.mode
                readonly property string title: modelData.mode === "director"
                    ? Tr.t("roleplay.chat.mode.director", Tr.revision)
                    : (bar.view.characterModeTitle.length > 0 ? bar.view.characterModeTitle
                                                               : Tr.t("roleplay.chat.mode.character", Tr.revision))
                objectName: "modeChip-" + modelData.mode
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: title
                Accessible.selected: selected
                leftPadding: 10
                rightPadding: 10
                topPadding: 5
                bottomPadding: 5
                onClicked: bar.view.inputMode = modelData.mode
                background: Rectangle {
                    radius: height / 2
                    color: modeChip.selected ? Theme.accent : "transparent"
                    border.width: modeChip.selected ? 0 : 0.5
                    border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.12)
                }
                contentItem: Row {
                    spacing: 4
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        symbol: modeChip.modelData.symbol
                        color: modeChip.selected ? "white" : Theme.secondaryText
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modeChip.title
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: modeChip.selected ? "white" : Theme.secondaryText
                    }
                }
            }
        }
        AbstractButton {
            id: modelButton
            objectName: "modelMenuButton"
            anchors.verticalCenter: parent.verticalCenter
            enabled: bar.view.canChooseModel
            Accessible.name: bar.view.modelTitle
            leftPadding: 10
            rightPadding: 10
            topPadding: 6
            bottomPadding: 6
            onClicked: modelMenu.popup(modelButton, 0, modelButton.height)
            background: Rectangle {
                radius: height / 2
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
            }
            contentItem: Row {
                spacing: 3
                opacity: modelButton.enabled ? 1 : 0.5
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 220)
                    elide: Text.ElideRight
                    text: bar.view.modelTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 9
                    height: 9
                    symbol: "chevron.down"
                    color: Theme.secondaryText
                }
            }
            Menu {
                id: modelMenu
                objectName: "modelMenu"
                Repeater {
                    model: bar.view.modelRows
                    delegate: MenuItem {
                        required property var modelData
                        text: (modelData.section.length > 0 ? modelData.section + " · " : "") + modelData.name
                        checkable: true
                        checked: modelData.checked
                        onTriggered: bar.view.selectModel(modelData.id)
                    }
                }
            }
        }
        Item {
            width: Math.max(4, modeRow.width - modelButton.x - modelButton.width - 2 * 28 - 2 * modeRow.spacing)
            height: 1
        }
        Repeater {
            model: [
                { name: "actForMe", symbol: "wand.and.stars", label: "roleplay.chat.actForMe", help: "roleplay.chat.actForMe.help" },
                { name: "join", symbol: "person.badge.plus", label: "roleplay.join.title", help: "roleplay.join.help" }
            ]
            delegate: AbstractButton {
                id: iconButton
                required property var modelData
                objectName: modelData.name + "Button"
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                enabled: modelData.name === "actForMe" ? bar.view.canActForMe : bar.view.canJoin
                opacity: enabled ? 1 : 0.4
                Accessible.name: Tr.t(modelData.label, Tr.revision)
                ToolTip.visible: hovered
                ToolTip.text: Tr.t(modelData.help, Tr.revision)
                onClicked: modelData.name === "actForMe" ? bar.view.actForMe() : bar.view.showingJoin = true
                background: Rectangle {
                    anchors.centerIn: parent
                    width: 26
                    height: 26
                    radius: 13
                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                }
                contentItem: Item {
                    Icon {
                        anchors.centerIn: parent
                        width: 13
                        height: 13
                        symbol: iconButton.modelData.symbol
                        color: Theme.secondaryText
                    }
                }
            }
        }
    }

    // --- text and send or stop
    Rectangle {
        id: inputRow
        width: bar.width
        height: Math.max(29, field.implicitHeight) + 8
        radius: 18
        color: Theme.surface
        border.width: 0.5
        border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)

        ScrollView {
            id: fieldScroll
            x: 4
            y: 4
            width: parent.width - 8 - 29 - 8
            height: parent.height - 8
            TextArea {
                id: field
                objectName: "inputField"
                // One to six lines; longer text scrolls inside the field.
                implicitHeight: Math.min(Math.max(29, contentHeight + topPadding + bottomPadding),
                                         6 * 18 + topPadding + bottomPadding)
                leftPadding: 12
                rightPadding: 12
                topPadding: 7
                bottomPadding: 7
                wrapMode: TextEdit.Wrap
                background: null
                font.pixelSize: 14
                color: Theme.text
                readOnly: bar.view.isProxyRunning
                placeholderText: Tr.t(bar.view.placeholderKey, Tr.revision)
                placeholderTextColor: Theme.tertiaryText
                text: bar.view.inputText
                onTextChanged: if (text !== bar.view.inputText) bar.view.editInput(text)
                onActiveFocusChanged: bar.view.inputFocused = activeFocus
                // Tab moves the focus on, as from any field of a form (a text area would type it).
                FieldTab.movesFocus: true
                Keys.onPressed: event => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && !(event.modifiers & Qt.ShiftModifier)) {
                        // While an input method composes, Return belongs to it.
                        if (field.preeditText.length === 0)
                            bar.view.sendInput()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Escape && bar.view.isBusy) {
                        bar.view.stopTurn()
                        event.accepted = true
                    }
                }
            }
        }
        Connections {
            target: bar.view
            function onInputFocusedChanged() {
                if (bar.view.inputFocused && !field.activeFocus)
                    field.forceActiveFocus()
            }
        }

        AbstractButton {
            id: sendOrStop
            objectName: bar.view.isBusy ? "stopButton" : "sendButton"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            width: 29
            height: 29
            enabled: bar.view.isBusy || bar.view.canSend
            Accessible.name: Tr.t(bar.view.isBusy ? "roleplay.chat.stop" : "roleplay.chat.send", Tr.revision)
            onClicked: bar.view.isBusy ? bar.view.stopTurn() : bar.view.sendInput()
            background: Rectangle {
                radius: width / 2
                color: bar.view.isBusy ? "#E5484D" : Theme.accent
                opacity: bar.view.isBusy || bar.view.canSend ? 1 : 0.4
            }
            contentItem: Item {
                Icon {
                    anchors.centerIn: parent
                    width: bar.view.isBusy ? 11 : 13
                    height: width
                    symbol: bar.view.isBusy ? "stop.fill" : "arrow.up"
                    color: "white"
                }
            }
        }
        Shortcut {
            sequence: "Escape"
            enabled: bar.view.isBusy
            onActivated: bar.view.stopTurn()
        }
    }
}
