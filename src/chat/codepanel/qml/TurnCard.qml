import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// The head of one agent turn's card: its prompt, when it ran and its line counts; opens to its
// changed files, which the list draws as the rows that follow (see ChangeRow).
CardPiece {
    id: card

    property MacCodePanel panel
    property var turn

    objectName: "turnCard"
    opensCard: true
    closesCard: !turn.expanded
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 9
            Layout.bottomMargin: 9
            spacing: 8

            AbstractButtonRow {
                objectName: "turnToggle"
                Layout.fillWidth: true
                rowSpacing: 8
                Accessible.name: card.turn.accessibleName
                Accessible.description: Tr.t("codePanel.turn.toggle", Tr.revision)
                Accessible.selected: card.turn.expanded
                onClicked: card.panel.toggleTurn(card.turn.id)

                Icon {
                    Layout.preferredWidth: 10
                    Layout.preferredHeight: 9
                    symbol: "chevron.right"
                    color: Theme.tertiaryText
                    rotation: card.turn.expanded ? 90 : 0
                    Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    RowLayout {
                        spacing: 6
                        Rectangle {
                            visible: card.turn.isLatest
                            implicitWidth: latest.implicitWidth + 10
                            implicitHeight: latest.implicitHeight + 2
                            radius: height / 2
                            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                            Text {
                                id: latest
                                anchors.centerIn: parent
                                text: Tr.t("codePanel.turn.latest", Tr.revision)
                                color: Theme.accent
                                font.pixelSize: 10
                                font.bold: true
                            }
                        }
                        Text {
                            text: card.turn.dateText
                            color: Theme.secondaryText
                            font.pixelSize: 11
                        }
                    }
                    Text {
                        objectName: "turnPrompt"
                        Layout.fillWidth: true
                        text: card.turn.prompt
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                DiffStatText {
                    addedText: card.turn.addedText
                    removedText: card.turn.removedText
                }
            }

            AbstractButton {
                id: menuButton
                objectName: "turnMenu"
                implicitWidth: 22
                implicitHeight: 22
                Accessible.name: Tr.t("codePanel.turn.more", Tr.revision)
                onClicked: turnMenu.popup(menuButton, 0, menuButton.height)
                background: Item {}
                contentItem: Item {
                    Icon {
                        anchors.centerIn: parent
                        width: 12
                        height: 12
                        symbol: "ellipsis"
                        color: Theme.secondaryText
                    }
                }
                Menu {
                    id: turnMenu
                    MenuItem {
                        objectName: "turnUndo"
                        enabled: card.turn.canUndo
                        text: card.turn.undoText
                        palette.text: Theme.destructive
                        onTriggered: card.panel.requestTurnUndo(card.turn.id)
                    }
                }
            }
        }

        Rectangle {
            visible: card.turn.expanded
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.preferredHeight: 1
            color: Theme.separator
        }
    }
}
