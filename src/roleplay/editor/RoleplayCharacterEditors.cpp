/*
 * Looks an id up in the shared store and builds an editor on a copy of the first match, or on no
 * card.
 */
#include "roleplay/editor/RoleplayCharacterEditors.h"

#include "roleplay/editor/RoleplayCharacterEditor.h"
#include "roleplay/store/RoleplayStore.h"

#include <QQmlEngine>

namespace halvern {

RoleplayCharacterEditor *RoleplayCharacterEditors::make(const QString &roleID)
{
    RoleplayStore &store = RoleplayStore::shared();
    std::optional<RoleCard> card;
    if (!roleID.isEmpty())
        for (const RoleCard &role : store.roles())
            if (role.id() == roleID) {
                card = role;
                break;
            }
    auto *editor = new RoleplayCharacterEditor(store, card);
    // The editor has no parent, so the QML engine's garbage collector must own it.
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
    return editor;
}

} // namespace halvern
