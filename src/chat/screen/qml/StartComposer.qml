import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Chat

// The composer of an empty conversation's start page: chips, a text field of 2 to 10 lines at
// 15 points, and the attach menu with the send or stop button under it. It takes the focus
// each time it is shown.
Rectangle {
    id: root

    property ChatView view
    property ComposerActions actions

    implicitHeight: column.implicitHeight + 14 + 8
    radius: 18
    color: Theme.surface
    border.width: 1
    border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)

    // A soft shadow under the card, 4 pt down, made once the first frame shows: its file is read
    // on the loader thread, and the card's loader only makes it once read, so a card closed
    // meanwhile leaves nothing waiting.
    readonly property Component shadow: FirstFrame.passed ? Qt.createComponent("CardShadow.qml", Component.Asynchronous, root)
                                                          : null
    Loader {
        z: -1
        y: 4
        width: root.width
        height: root.height
        sourceComponent: root.shadow && root.shadow.status === Component.Ready ? root.shadow : null
        onLoaded: item.cardRadius = Qt.binding(() => root.radius)
    }

    ColumnLayout {
        id: column
        x: 16
        y: 14
        width: parent.width - 32
        spacing: 8

        PendingAttachmentStrip {
            view: root.view
            actions: root.actions
            Layout.fillWidth: true
        }
        // Skills for the command being typed.
        SlashSkillMenu {
            actions: root.actions
            Layout.fillWidth: true
        }
        ComposerField {
            id: field
            view: root.view
            actions: root.actions
            minLines: 2
            maxLines: 10
            fontSize: 15
            placeholderKey: "chat.composer.startPlaceholder"
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            AttachMenu {
                view: root.view
                actions: root.actions
            }
            Item { Layout.fillWidth: true }
            SendStopButton { view: root.view }
        }
    }

    // The chat mascot perched on the card's upper edge.
    ChatMascot {
        objectName: "startMascot"
        view: root.view
        actions: root.actions
        size: 40
        x: root.width - width - 20
        y: -37
    }

    onVisibleChanged: if (visible && view) view.isComposerFocused = true
    Component.onCompleted: if (visible && view) view.isComposerFocused = true
}
