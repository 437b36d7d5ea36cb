import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// A run of tool calls as one collapsible block: the summary with the running or waiting call,
// and, when open, a card per call and per reasoning part.
Column {
    id: root

    property ToolCallGroupModel model: ToolCallGroupModel {}
    property string family
    property real bodySize: 14

    spacing: 8

    Item {
        objectName: "toolGroupHeader"
        width: root.width
        implicitWidth: header.implicitWidth
        height: header.implicitHeight
        RowLayout {
            id: header
            width: parent.width
            spacing: 6
            Text {
                objectName: "toolGroupSummary"
                text: root.model.summary
                color: Theme.secondaryText
                font.family: root.family
                font.pixelSize: root.bodySize - 1
            }
            Icon {
                symbol: "chevron.right"
                color: Theme.tertiaryText
                Layout.preferredWidth: 10
                Layout.preferredHeight: 10
                rotation: root.model.expanded ? 90 : 0
                Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            }
            ToolCallStatusView {
                objectName: "toolGroupWaiting"
                visible: root.model.runningCallWaiting
                status: "waiting"
            }
            Spinner {
                visible: root.model.hasRunningCall && !root.model.runningCallWaiting
                running: visible
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
                color: Theme.secondaryText
            }
            Text {
                objectName: "toolGroupRunning"
                visible: root.model.hasRunningCall && !root.model.runningCallWaiting
                text: root.model.runningCallSummary
                color: Theme.tertiaryText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font.family: root.family
                font.pixelSize: root.bodySize - 1
                Layout.fillWidth: true
                Layout.minimumWidth: 0
            }
            Item { Layout.fillWidth: true; visible: !root.model.hasRunningCall || root.model.runningCallWaiting }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.model.toggle()
        }
    }

    Item {
        width: root.width
        height: visible ? list.implicitHeight : 0
        visible: opacity > 0
        opacity: root.model.expanded ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }

        Rectangle {
            x: 3
            width: 2
            height: parent.height
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)
        }
        Column {
            id: list
            x: 12
            width: parent.width - 12
            spacing: 8
            Repeater {
                model: root.model.expanded ? root.model.members : []
                delegate: Loader {
                    id: member
                    required property QtObject modelData
                    width: list.width
                    sourceComponent: member.modelData instanceof ToolCallCardModel ? cardComponent : reasoningComponent
                    Component {
                        id: cardComponent
                        ToolCallCard { model: member.modelData }
                    }
                    Component {
                        id: reasoningComponent
                        ReasoningCard { model: member.modelData }
                    }
                }
            }
        }
    }
}
