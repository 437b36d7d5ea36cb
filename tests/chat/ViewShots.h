#pragma once

#include <QQuickWindow>
#include <QString>

namespace halvern::test {

// Saves what the window shows when HALVERN_VIEW_SHOTS names a folder, for reviewing the views.
inline void saveShot(QQuickWindow &window, const QString &name)
{
    const QString folder = qEnvironmentVariable("HALVERN_VIEW_SHOTS");
    if (!folder.isEmpty())
        window.grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace halvern::test
