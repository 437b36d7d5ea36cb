import QtQuick
import QtQuick.Layouts
import Halvern.Chat
import Halvern.Ui

// One tool call: icon, title, subtitle, status and chevron; a click opens its input and output,
// the diff of a file change, or the to-do list.
AgentCardChrome {
    id: root

    property ToolCallCardModel model: ToolCallCardModel {}

    Accessible.role: Accessible.Grouping
    Accessible.name: root.model.title

    ColumnLayout {
        width: parent.width
        spacing: 8

        Item {
            objectName: "toolCardHeader"
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight
            RowLayout {
                id: header
                width: parent.width
                spacing: 7
                Icon {
                    symbol: root.model.icon
                    color: Theme.accent
                    Layout.preferredWidth: 15
                    Layout.preferredHeight: 15
                    Layout.leftMargin: 2
                    Layout.rightMargin: 3
                }
                Text {
                    objectName: "toolCardTitle"
                    text: root.model.title
                    color: Theme.text
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "toolCardSubtitle"
                    visible: root.model.hasSubtitle
                    text: root.model.subtitle
                    color: Theme.secondaryText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                }
                Item { Layout.fillWidth: !root.model.hasSubtitle; Layout.minimumWidth: 4 }
                ToolCallStatusView { objectName: "toolCardStatus"; status: root.model.status }
                Icon {
                    symbol: "chevron.right"
                    color: Theme.tertiaryText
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

        // The media the call produced stand under the header, open or closed.
        Loader {
            objectName: "mediaStripHost"
            Layout.fillWidth: true
            active: root.model.mediaRecordIDs.length > 0
            visible: active
            sourceComponent: GeneratedMediaStrip {
                objectName: "generatedMediaStrip"
                ids: root.model.mediaRecordIDs
            }
        }

        // Built only while open: long outputs cost nothing while the card is closed.
        Loader {
            Layout.fillWidth: true
            active: root.model.expanded
            visible: active
            sourceComponent: ColumnLayout {
                spacing: 8
                TodoChecklist {
                    objectName: "todoChecklist"
                    visible: root.model.details === "todo"
                    items: visible ? root.model.todoItems : []
                    Layout.fillWidth: true
                }
                ToolCallSection {
                    visible: root.model.details === "input"
                    titleKey: "agent.tool.input"
                    text: root.model.inputText
                    Layout.fillWidth: true
                }
                ToolCallSection {
                    visible: root.model.details === "command"
                    titleKey: "agent.tool.command"
                    text: root.model.commandText
                    Layout.fillWidth: true
                }
                ToolCallSection {
                    visible: root.model.showsOutput
                    titleKey: "agent.tool.output"
                    text: root.model.outputText
                    Layout.fillWidth: true
                }
                DiffView {
                    objectName: "diffView"
                    visible: root.model.details === "diff"
                    diff: visible ? root.model.diffText : ""
                    Layout.fillWidth: true
                }
            }
        }
    }
}
