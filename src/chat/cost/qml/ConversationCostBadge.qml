import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// The conversation's running cost in the toolbar: the sum the service charged its replies,
// with a small spinner while an amount is still being looked up. Clicking shows the total and
// the number of charged replies. Draws nothing while no reply was charged.
Item {
    id: badge

    property alias messages: costModel.messages
    property bool showingInfo: false
    readonly property alias model: costModel

    visible: costModel.hasCharges
    implicitWidth: visible ? label.implicitWidth + 12 : 0
    implicitHeight: visible ? Math.max(label.implicitHeight + 8, 28) : 0

    ConversationCostBadgeModel {
        id: costModel
        // Nothing to open once the charges are gone.
        onHasChargesChanged: if (!hasCharges) badge.showingInfo = false
    }

    Accessible.role: Accessible.Button
    Accessible.name: Tr.format("usage.cost.conversation.a11y", [costModel.formattedTotal], Tr.revision)
    Accessible.onPressAction: badge.toggleInfo()

    function toggleInfo() {
        if (costModel.hasCharges)
            showingInfo = !showingInfo
    }

    Row {
        id: label
        objectName: "costBadgeLabel"
        anchors.centerIn: parent
        spacing: 3

        AmountText {
            objectName: "costBadgeAmount"
            anchors.verticalCenter: parent.verticalCenter
            quota: costModel.total
            display: costModel.display
            iconSize: 13
            color: Theme.secondaryText
            font.pixelSize: 12
            font.weight: Font.Medium
        }
        Spinner {
            objectName: "costBadgePending"
            anchors.verticalCenter: parent.verticalCenter
            visible: costModel.isPending
            running: visible
            width: 12
            height: 12
            color: Theme.secondaryText
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: badge.visible
        onClicked: badge.toggleInfo()
    }
    ToolTip.visible: area.containsMouse && !badge.showingInfo
    ToolTip.delay: 600
    ToolTip.text: Tr.t("usage.cost.conversation.help", Tr.revision)

    Popup {
        y: badge.height + 6
        x: Math.round((badge.width - width) / 2)
        width: 260
        padding: 16
        visible: badge.showingInfo
        onClosed: badge.showingInfo = false
        background: Rectangle {
            color: Theme.background
            radius: 10
            border.color: Theme.separator
        }
        contentItem: Column {
            objectName: "costInfo"
            spacing: 6
            Text {
                text: Tr.t("usage.cost.conversation.title", Tr.revision)
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            AmountText {
                objectName: "costInfoAmount"
                quota: costModel.total
                display: costModel.display
                iconSize: 18
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "costInfoDetail"
                width: parent.width
                text: Tr.format("usage.cost.conversation.detail", [costModel.chargedCount], Tr.revision)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.secondaryText
                font.pixelSize: 11
            }
        }
    }
}
