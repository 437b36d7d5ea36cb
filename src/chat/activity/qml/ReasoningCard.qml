import QtQuick
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// A reasoning part among the members of a tool call group.
ColumnLayout {
    id: root

    property ReasoningModel model: ReasoningModel {}

    spacing: 6

    Item {
        objectName: "reasoningCardHeader"
        Layout.fillWidth: true
        implicitHeight: header.implicitHeight
        RowLayout {
            id: header
            width: parent.width
            spacing: 6
            Icon {
                symbol: "brain"
                color: Theme.secondaryText
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
            }
            Text {
                text: Tr.t("agent.reasoning.title", Tr.revision)
                color: Theme.secondaryText
                font.weight: Font.Medium
            }
            Item { Layout.fillWidth: true }
            Icon {
                symbol: "chevron.right"
                color: Theme.secondaryText
                Layout.preferredWidth: 10
                Layout.preferredHeight: 10
                rotation: root.model.expanded ? 90 : 0
                Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.model.toggle()
        }
    }
    TextEdit {
        objectName: "reasoningCardText"
        visible: root.model.expanded
        text: root.model.text
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: Theme.secondaryText
        Layout.fillWidth: true
    }
}
