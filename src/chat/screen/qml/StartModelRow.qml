import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Chat

// The row under the start page's composer: without a provider a prompt to configure a model,
// then the model menu and the reasoning menu at the trailing end.
RowLayout {
    id: root

    property ChatView view
    property ComposerActions actions

    objectName: "startModelRow"

    ModelMenus {
        id: menus
        view: root.view
    }

    RowLayout {
        objectName: "noModelPrompt"
        spacing: 6
        visible: menus.currentProvider === null
        Layout.fillWidth: true

        Label {
            text: Tr.t("chat.empty.noModel", Tr.revision)
            color: Theme.secondaryText
            font.pixelSize: 12
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
        }
        AbstractButton {
            id: configure
            objectName: "configureModelButton"
            hoverEnabled: true
            implicitWidth: configureLabel.implicitWidth
            implicitHeight: configureLabel.implicitHeight
            Accessible.name: configureLabel.text
            contentItem: Label {
                id: configureLabel
                text: Tr.t("chat.empty.configure", Tr.revision)
                color: Theme.accent
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
            onClicked: root.actions.openSettings()
        }
    }
    Item {
        Layout.fillWidth: true
    }
    ModelMenu {
        menus: menus
    }
    ReasoningMenu {
        menus: menus
        visible: menus.showsReasoningMenu
    }
}
