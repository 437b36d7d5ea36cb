import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings
import Halvern.Chat

// The model capsule: the provider's symbol (a chip without a provider), the model's name and a
// chevron. It opens one submenu per chat provider, listing its models with the chosen one ticked.
AbstractButton {
    id: root

    property ModelMenus menus
    readonly property QtObject provider: menus ? menus.currentProvider : null

    objectName: "modelMenu"
    leftPadding: 5
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: title.text

    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
    }

    contentItem: RowLayout {
        spacing: 6
        ProviderSymbol {
            objectName: "modelMenuProviderSymbol"
            visible: root.provider !== null
            size: 18
            iconURL: root.provider ? ProviderLogos.iconURL(root.provider) : ""
            logo: root.provider ? ProviderLogos.logo(root.provider) : ""
        }
        Icon {
            objectName: "modelMenuChip"
            visible: root.provider === null
            symbol: "cpu"
            color: Theme.text
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            Accessible.ignored: true
        }
        Label {
            id: title
            objectName: "modelMenuTitle"
            text: (Tr.revision, root.menus ? root.menus.modelMenuTitle : "")
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.text
            Layout.maximumWidth: 240
        }
        Icon {
            symbol: "chevron.down"
            color: Theme.tertiaryText
            Layout.preferredWidth: 9
            Layout.preferredHeight: 9
            Accessible.ignored: true
        }
    }

    onClicked: menu.popup(root, 0, root.height + 4)

    Menu {
        id: menu
        objectName: "modelMenuPopup"
        // The entries that open a provider's submenu show its name as it is, never as markup.
        delegate: MenuItem {
            id: entry
            contentItem: Label {
                text: entry.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: entry.enabled ? Theme.text : Theme.secondaryText
            }
        }

        MenuItem {
            objectName: "noProvidersItem"
            text: Tr.t("chat.menu.noProviders", Tr.revision)
            enabled: false
            visible: root.menus !== null && !root.menus.hasProviders
            height: visible ? implicitHeight : 0
        }
        Instantiator {
            model: root.menus ? root.menus.providers : []
            delegate: Menu {
                id: providerMenu
                required property var modelData
                title: modelData.name

                Instantiator {
                    model: providerMenu.modelData.models
                    delegate: CheckmarkMenuItem {
                        required property var modelData
                        objectName: "modelItem:" + modelData.id
                        text: modelData.name
                        marked: modelData.checked
                        onTriggered: root.menus.pickModel(providerMenu.modelData.id, modelData.id)
                    }
                    onObjectAdded: (index, object) => providerMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => providerMenu.removeItem(object)
                }
            }
            // After the "no providers" line, which stays hidden while providers exist.
            onObjectAdded: (index, object) => menu.insertMenu(index + 1, object)
            onObjectRemoved: (index, object) => menu.removeMenu(object)
        }
    }
}
