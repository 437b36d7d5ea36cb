import QtQuick
import Halvern.Chat
import Halvern.Ui

// A reasoning part that stands alone: a header that opens and closes, and the text under it
// with a thin bar on its leading side.
Column {
    id: root

    property ReasoningModel model: ReasoningModel {}
    property string family
    property real bodySize: 14

    spacing: 8

    Item {
        objectName: "reasoningHeader"
        width: root.width
        height: headerRow.implicitHeight
        implicitWidth: headerRow.implicitWidth
        Row {
            id: headerRow
            spacing: 6
            Text {
                text: Tr.t("agent.reasoning.title", Tr.revision)
                color: Theme.secondaryText
                font.family: root.family
                font.pixelSize: root.bodySize - 1
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                symbol: "chevron.right"
                color: Theme.tertiaryText
                rotation: root.model.expanded ? 90 : 0
                Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.model.toggle()
        }
    }

    Item {
        width: root.width
        height: visible ? body.implicitHeight : 0
        visible: opacity > 0
        opacity: root.model.expanded ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }

        Rectangle {
            x: 3
            width: 2
            height: parent.height
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)
        }
        TextEdit {
            id: body
            objectName: "reasoningText"
            x: 12
            width: parent.width - 12
            text: root.model.text
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: Theme.secondaryText
            font.family: root.family
            font.pixelSize: root.bodySize - 1
        }
    }
}
