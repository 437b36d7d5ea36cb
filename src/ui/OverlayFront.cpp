#include "ui/OverlayFront.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace halvern {

OverlayFront OverlayFront::of(QQuickWindow *window)
{
    OverlayFront front;
    if (!window)
        return front;
    // An open popup shows its item in the window's overlay; the item's parent is the popup.
    // The frontmost sheet is the one drawn last: the highest z, then the latest child.
    qreal frontZ = 0;
    for (QQuickItem *layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem *item : layer->childItems()) {
            QObject *popup = item->parent();
            if (!popup || !popup->inherits("QQuickPopup") || popup->inherits("QQuickToolTip")
                || !popup->property("visible").toBool())
                continue;
            if (popup->inherits("QQuickMenu")) {
                if (!front.menus.contains(popup))
                    front.menus.append(popup);
                continue;
            }
            if (!popup->property("opened").toBool())
                continue;
            if (!front.sheet || item->z() >= frontZ) {
                front.sheet = item;
                frontZ = item->z();
            }
        }
    }
    return front;
}

} // namespace halvern
