/*
 * Joins the library's id lookup to the editor, which is built on a copy of the stored character or
 * on none.
 */
#include "RoleplayLibraryEditors.h"

#include "RoleplayLibraryFacts.h"

#include "roleplay/editor/RoleplayCharacterEditor.h"
#include "roleplay/store/RoleplayStore.h"

#include <QQmlEngine>

namespace halvern {

RoleplayCharacterEditor *makeCharacterEditor(RoleplayStore &store, const QString &roleID)
{
    auto *editor = new RoleplayCharacterEditor(store, RoleplayLibraryFacts::role(store.roles(), roleID));
    // Set explicitly, so ownership does not depend on how the pointer reaches QML.
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
    return editor;
}

} // namespace halvern
