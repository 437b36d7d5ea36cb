#include "ui/MenuClose.h"

#include <QObject>

namespace halvern {

void closeMenus(QQuickWindow *, const QList<QObject *> &menus)
{
    for (QObject *menu : menus)
        QMetaObject::invokeMethod(menu, "close");
}

} // namespace halvern
