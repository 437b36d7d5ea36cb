import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Roleplay
Column {
    RoleplayAffectionToast { objectName: "fall"; name: "Mia"; delta: -3; value: 22; newStage: "familiar" }
    RoleplayAffectionToast { objectName: "stranger"; name: "Mia"; delta: 4; value: 3; newStage: "stranger" }
    RoleplayAffectionToast { objectName: "plain"; name: "Mia"; delta: 0; value: 3 }
    RoleplayStageEventToast { objectName: "noNickname"; name: "Mia"; stage: "familiar" }
}
