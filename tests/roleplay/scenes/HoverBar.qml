import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay

Item {
    RoleplayMessageBubble {
        objectName: "bubble"
        y: 20
        width: parent.width
        model: RoleplayMessageBubbleModel {
            objectName: "bubbleModel"
            message: ({ id: "m1", role: "user", content: "Copy me", createdAt: 1700000000 })
        }
    }
}
