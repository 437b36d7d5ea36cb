#pragma once

#include <QString>

namespace halvern {

class RoleplayCharacterEditor;
class RoleplayStore;

// The character editor over the screen's own store: for the character with the id, or for a
// new character when the id is "" or the store does not hold it. Owned by QML's collector.
RoleplayCharacterEditor *makeCharacterEditor(RoleplayStore &store, const QString &roleID);

} // namespace halvern
