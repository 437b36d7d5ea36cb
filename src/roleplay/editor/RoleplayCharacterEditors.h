#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class RoleplayCharacterEditor;

// Makes the character editor for the sheets that open it, over the shared library store.
class RoleplayCharacterEditors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("roleplay/editor/RoleplayCharacterEditor.h")

public:
    using QObject::QObject;

    // The editor of the library character with that id, or of a new character for "" or an id
    // the library does not hold; owned by the caller.
    Q_INVOKABLE halvern::RoleplayCharacterEditor *make(const QString &roleID);
};

} // namespace halvern
