/*
 * Finds the button for Return in three tries: the focused button, a highlighted one, then, for
 * dialogs, one with an accepting role. The searches walk the item tree depth first and match types
 * by class name, which avoids Qt Quick's private headers.
 */
#include "ui/SheetReturn.h"

#include <QQuickItem>

namespace halvern {

namespace {

// The accept and yes roles of DialogButtonBox.
constexpr int acceptRole = 0;
constexpr int yesRole = 5;

// isVisible() and isEnabled() already reflect the ancestors, but opacity() is the item's own
// value. The searches therefore test it at each level, and a faded-out container hides its whole
// subtree.
bool isShown(const QQuickItem *item)
{
    return item && item->isVisible() && item->isEnabled() && item->opacity() > 0.001;
}

QQuickItem *highlightedButton(QQuickItem *item)
{
    if (!isShown(item))
        return nullptr;
    if (item->inherits("QQuickAbstractButton") && item->property("highlighted").toBool())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = highlightedButton(child))
            return found;
    return nullptr;
}

QQuickItem *acceptingButton(QQuickItem *item)
{
    if (!isShown(item))
        return nullptr;
    if (item->inherits("QQuickAbstractButton")) {
        // The button box's attached object is a QObject child of the button, so it is looked for
        // among children(), not childItems().
        for (QObject *child : item->children()) {
            if (!child->inherits("QQuickDialogButtonBoxAttached"))
                continue;
            const int role = child->property("buttonRole").toInt();
            if (role == acceptRole || role == yesRole)
                return item;
        }
    }
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = acceptingButton(child))
            return found;
    return nullptr;
}

} // namespace

QQuickItem *sheetReturnButton(QQuickItem *sheetItem, QQuickItem *focus)
{
    QObject *popup = sheetItem ? sheetItem->parent() : nullptr;
    if (!popup)
        return nullptr;
    if (focus && (focus->inherits("QQuickTextEdit") || focus->inherits("QQuickTextInput")))
        return nullptr;
    if (focus && focus->inherits("QQuickAbstractButton") && sheetItem->isAncestorOf(focus) && isShown(focus))
        return focus;
    if (QQuickItem *highlighted = highlightedButton(sheetItem))
        return highlighted;
    // A popup that is no dialog and has nothing highlighted gives Return no button.
    return popup->inherits("QQuickDialog") ? acceptingButton(sheetItem) : nullptr;
}

} // namespace halvern
