import QtQuick
import Halvern.Roleplay

// The story's notices at the top of the screen, in the order new character, presence, stage
// event, affection; each present only while its notice is.
Column {
    id: root

    required property RoleplayStoryToasts toasts

    spacing: 8
    topPadding: 10

    RoleplayNewCharacterToast {
        objectName: "newCharacterToast"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.toasts.newCharacter.name !== undefined
        name: root.toasts.newCharacter.name ?? ""
    }
    RoleplayPresenceToast {
        objectName: "presenceToast"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.toasts.presence.name !== undefined
        leave: root.toasts.presence.leave ?? false
        textKey: root.toasts.presence.textKey ?? ""
        args: root.toasts.presence.args ?? []
    }
    RoleplayStageEventToast {
        objectName: "stageEventToast"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.toasts.stageEvent.name !== undefined
        name: root.toasts.stageEvent.name ?? ""
        stage: root.toasts.stageEvent.stage ?? "stranger"
        nickname: root.toasts.stageEvent.nickname ?? ""
    }
    RoleplayAffectionToast {
        objectName: "affectionToast"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: root.toasts.affection.name !== undefined
        name: root.toasts.affection.name ?? ""
        delta: root.toasts.affection.delta ?? 0
        value: root.toasts.affection.value ?? 0
        newStage: root.toasts.affection.newStage ?? ""
    }
}
