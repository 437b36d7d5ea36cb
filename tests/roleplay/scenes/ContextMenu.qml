import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay
Item {
    RoleplayMessageBubble {
        objectName: "bubble"
        width: parent.width
        model: RoleplayMessageBubbleModel {
            message: ({ id: "m1", role: "user", content: "Hi" })
            isBusy: true
        }
    }
}
