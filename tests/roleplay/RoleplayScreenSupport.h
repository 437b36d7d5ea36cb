#pragma once

#include "QuickItems.h"

#include <QQuickItem>
#include <QString>

namespace halvern::test {

// The resource address of a screen of the Halvern.Roleplay module.
inline QString roleplayScreenUrl(const QString &name)
{
    return QStringLiteral("qrc:/qt/qml/Halvern/Roleplay/") + name + QStringLiteral(".qml");
}

// The named item exists and is visible.
inline bool shows(QQuickItem *root, const QString &name)
{
    QQuickItem *item = findItem(root, name);
    return item && item->isVisible();
}

} // namespace halvern::test
