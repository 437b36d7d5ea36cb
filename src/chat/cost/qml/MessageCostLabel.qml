import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// What the service charged for one reply, under it; nothing until the amount is known and at
// least 1.
Item {
    id: label

    property var message: null

    visible: costModel.showsLabel
    implicitWidth: visible ? amount.implicitWidth + 6 : 0
    implicitHeight: visible ? amount.implicitHeight : 0

    MessageCostModel {
        id: costModel
        message: label.message
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: Tr.format("usage.cost.message.a11y", [costModel.formattedAmount], Tr.revision)

    AmountText {
        id: amount
        objectName: "messageCostAmount"
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        quota: costModel.quota
        display: costModel.display
        iconSize: 11
        color: Theme.secondaryText
        font.pixelSize: 11
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
    ToolTip.text: Tr.t("usage.cost.message.help", Tr.revision)
}
