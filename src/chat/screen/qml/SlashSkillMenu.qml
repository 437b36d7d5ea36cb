import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Chat

// The skills a composer offers for the command being typed, in the order given: a titled column
// of rows; Return or a click completes one. Hidden while none is offered.
Rectangle {
    id: root

    property ComposerActions actions
    // Each {name, description}.
    readonly property var skills: actions ? actions.slashSkillMatches : []

    objectName: "slashSkillMenu"
    visible: skills.length > 0
    implicitHeight: column.implicitHeight + 4
    radius: 12
    color: Theme.surface
    border.width: 0.5
    border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        Label {
            text: Tr.t("skills.slash.title", Tr.revision)
            color: Theme.secondaryText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 8
            Layout.bottomMargin: 4
        }

        Repeater {
            model: root.skills

            delegate: AbstractButton {
                id: row
                required property var modelData

                objectName: "slashSkillRow"
                // The text field keeps the keyboard while a row is clicked.
                focusPolicy: Qt.NoFocus
                Layout.fillWidth: true
                leftPadding: 10
                rightPadding: 10
                topPadding: 6
                bottomPadding: 6
                Accessible.name: "/" + modelData.name
                onClicked: root.actions.pickSlashSkill(modelData.name)

                contentItem: RowLayout {
                    spacing: 8
                    Icon {
                        symbol: "book.closed"
                        color: Theme.accent
                        Layout.preferredWidth: 14
                        Layout.preferredHeight: 14
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Label {
                        text: "/" + row.modelData.name
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        Layout.alignment: Qt.AlignBaseline
                    }
                    Label {
                        text: row.modelData.description
                        textFormat: Text.PlainText
                        color: Theme.secondaryText
                        font.pixelSize: 12
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBaseline
                    }
                }
            }
        }
    }
}
