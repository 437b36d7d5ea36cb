import QtQuick
import QtQuick.Controls
import Halvern.Ui
import Halvern.Chat

// The model capsule: the provider's symbol (a chip without a provider), the model's name and a
// chevron. It opens one submenu per chat provider, listing its models with the chosen one ticked.
CapsuleMenuButton {
    id: root

    property ModelMenus menus
    readonly property QtObject provider: menus ? menus.currentProvider : null

    objectName: "modelMenu"
    leftPadding: 5
    spacing: 6
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: title

    menuComponent: modelMenuComponent
    menuGap: 4
    showsLeading: provider !== null
    leading: ProviderSymbol {
        objectName: "modelMenuProviderSymbol"
        size: 18
        iconURL: root.provider ? ProviderLogos.iconURL(root.provider) : ""
        logo: root.provider ? ProviderLogos.logo(root.provider) : ""
    }
    // A chip without a provider.
    symbol: provider === null ? "cpu" : ""
    symbolSize: 14
    symbolIcon.objectName: "modelMenuChip"
    title: (Tr.revision, menus ? menus.modelMenuTitle : "")
    titleLabel.objectName: "modelMenuTitle"
    titleMaximumWidth: 240

    // One entry per model of every chat provider: made when the menu is first opened.
    Component {
        id: modelMenuComponent
        Menu {
            id: modelMenu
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
                            onTriggered: {
                                // A new pick rebuilds the entries, this one with them, before the
                                // menu would close: close every level first, then pick.
                                const providerID = providerMenu.modelData.id
                                const modelID = modelData.id
                                modelMenu.dismiss()
                                root.menus.pickModel(providerID, modelID)
                            }
                        }
                        onObjectAdded: (index, object) => providerMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => providerMenu.removeItem(object)
                    }
                }
                // After the "no providers" line, which stays hidden while providers exist.
                onObjectAdded: (index, object) => modelMenu.insertMenu(index + 1, object)
                onObjectRemoved: (index, object) => modelMenu.removeMenu(object)
            }
        }
    }
}
