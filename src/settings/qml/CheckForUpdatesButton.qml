import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Settings

// The update command: disabled while no check can start; pressing it asks for a check.
ThemedButton {
    id: button
    objectName: "checkForUpdatesButton"
    required property AppUpdater updater
    text: Tr.t("update.check", Tr.revision)
    enabled: updater.canCheckForUpdates
    onClicked: updater.checkForUpdates()
}
