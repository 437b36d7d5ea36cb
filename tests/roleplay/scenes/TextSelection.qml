import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay
Item {
    RoleplayMessageBubble {
        objectName: "bubble"
        width: parent.width
        model: RoleplayMessageBubbleModel {
            message: ({ id: "m1", role: "assistant", characterName: "Mia", content: "Select (any) part of me." })
        }
    }
}
