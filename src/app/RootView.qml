import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.App
import Halvern.Chat

// Chooses between the welcome gate and the main window layout, hands the chat typography down,
// and holds the three one-off alerts of a window's content.
Item {
    id: root
    required property RootViewModel model
    signal settingsRequested()

    Component.onCompleted: model.start()

    // The chat font of everything below: "chat.fontFamily" and "chat.fontSize", followed live.
    ChatTypography {
        id: chatTypography
        followsPreferences: true
    }

    // The least width of the main window's content; the welcome gate fits any window.
    readonly property real minimumWidth: model.showingWelcome ? 0 : macRoot.minimumWidth

    MacRootView {
        id: macRoot
        anchors.fill: parent
        chatTypography: chatTypography
        visible: !root.model.showingWelcome
        onSettingsRequested: root.settingsRequested()
    }

    // Made only while it shows or fades out, and named by its file: a launch that goes straight
    // to the main window neither reads nor builds the gate's screens.
    Loader {
        id: gate
        anchors.fill: parent
        opacity: root.model.showingWelcome ? 1 : 0
        visible: opacity > 0
        active: root.model.showingWelcome || opacity > 0
        Behavior on opacity {
            enabled: root.model.animateWelcome
            NumberAnimation { duration: 350; easing.type: Easing.InOutQuad }
        }
        source: "WelcomeGate.qml"
        onLoaded: item.isExpired = Qt.binding(() => root.model.isSessionExpired)
    }
    Connections {
        target: gate.item
        function onSkip() { root.model.dismissWelcome() }
    }

    // The alerts, each made the first time it is asked for, once the first frame shows.
    Loader {
        anchors.fill: parent
        active: FirstFrame.passed
        sourceComponent: Item {
            FirstUseLoader {
                anchors.fill: parent
                when: root.model.deletionCancelledNotice
                sourceComponent: NoticeDialog {
                    objectName: "deletionCancelledAlert"
                    title: Tr.t("account.deletionCancelled.title", Tr.revision)
                    text: Tr.t("account.deletionCancelled.message", Tr.revision)
                    shown: root.model.deletionCancelledNotice
                    onDismissed: root.model.closeDeletionCancelledNotice()
                }
            }

            FirstUseLoader {
                anchors.fill: parent
                when: root.model.switchError.length > 0
                sourceComponent: NoticeDialog {
                    objectName: "switchErrorAlert"
                    title: Tr.t("account.error.generating.title", Tr.revision)
                    // The refusal's own text, shown as it is.
                    text: root.model.switchError
                    shown: root.model.switchError.length > 0
                    onDismissed: root.model.closeSwitchError()
                }
            }

            FirstUseLoader {
                anchors.fill: parent
                when: root.model.showingStoreResetNotice
                sourceComponent: NoticeDialog {
                    objectName: "storeResetAlert"
                    title: Tr.t("app.storeReset.title", Tr.revision)
                    text: Tr.t("app.storeReset.message", Tr.revision)
                    shown: root.model.showingStoreResetNotice
                    onDismissed: root.model.closeStoreResetNotice()
                }
            }
        }
    }
}
