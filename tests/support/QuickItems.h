#pragma once

#include "platform/log/LogCapture.h"

#include <QList>
#include <QQuickItem>
#include <QString>
#include <QStringList>

namespace halvern::test {

// Every item below `root` in the visual tree: items made by repeaters, loaders and list views
// have no QObject parent to search.
inline QList<QQuickItem *> allItems(QQuickItem *root)
{
    QList<QQuickItem *> out;
    for (QQuickItem *child : root->childItems())
        out << child << allItems(child);
    return out;
}

// The first item named `name`, `root` included, in the visual tree; null when there is none.
// With `shownOnly`, hidden subtrees are passed by: a window may hold a screen made ahead, out of
// sight, whose items bear the same names as the shown one's.
inline QQuickItem *findItem(QQuickItem *root, const QString &name, bool shownOnly = false)
{
    if (shownOnly && !root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name, shownOnly))
            return found;
    return nullptr;
}

// The first item named `name` that shows.
inline QQuickItem *findShownItem(QQuickItem *root, const QString &name) { return findItem(root, name, true); }

// The warnings (and worse) a capture saw, without the platform's note about the runtime folder.
inline QStringList warningsIn(const LogCapture &log)
{
    QStringList out;
    for (const LogCapture::Line &line : log.lines())
        if (line.type != QtDebugMsg && line.type != QtInfoMsg
            && !line.message.contains(QLatin1String("XDG_RUNTIME_DIR")))
            out << line.message;
    return out;
}

} // namespace halvern::test
