import QtQuick
import Halvern.Ui
import Halvern.Roleplay

Flickable {
    objectName: "flick"
    clip: true
    contentWidth: width
    contentHeight: bubble.height
    RoleplayMessageBubble {
        id: bubble
        objectName: "bubble"
        width: parent.width
        model: RoleplayMessageBubbleModel { objectName: "bubbleModel" }
    }
}
