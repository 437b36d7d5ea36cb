import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui

// One persona: its tile, name and second line; pressing it edits. Dragging it to the left uncovers
// the delete button; a swipe carried past the middle deletes at once.
SwipeDelegate {
    id: row
    required property int index
    required property string name
    required property string subtitle

    signal editRequested()
    signal deleteRequested()

    objectName: "personaRow" + index
    topPadding: 2 + 6
    bottomPadding: 2 + 6
    leftPadding: 12
    rightPadding: 12
    Accessible.name: name
    onClicked: row.editRequested()
    swipe.onCompleted: row.deleteRequested()

    swipe.right: Rectangle {
        objectName: "deleteBand"
        width: row.width
        height: row.height
        anchors.right: parent ? parent.right : undefined
        color: Theme.destructive
        ThemedButton {
            objectName: "deleteButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height
            highlighted: true
            destructive: true
            text: Tr.t("common.delete", Tr.revision)
            icon.source: "qrc:/icons/tabler/outline/trash.svg"
            onClicked: row.deleteRequested()
        }
    }

    background: Rectangle {
        color: row.hovered ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.04) : Theme.surface
    }

    contentItem: RowLayout {
        spacing: 12
        SettingsIconTile {
            Layout.alignment: Qt.AlignVCenter
            systemImage: "text.quote"
            color: "#FF9500"
            size: Math.round(28 * Qt.application.font.pointSize / 13)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Label {
                objectName: "personaName"
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                color: Theme.text
                elide: Text.ElideRight
            }
            Label {
                objectName: "personaSubtitle"
                Layout.fillWidth: true
                text: row.subtitle
                textFormat: Text.PlainText
                font.pointSize: Qt.application.font.pointSize * 0.85
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
