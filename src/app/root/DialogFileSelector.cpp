/*
 * Runs only QML files under Qt Quick's Dialogs import path through the file selector; other URLs
 * pass unchanged.
 */
#include "app/root/DialogFileSelector.h"

namespace halvern {

QUrl DialogFileSelector::intercept(const QUrl &url, DataType type)
{
    if (type != QmlFile || !url.path().startsWith(QLatin1StringView("/qt-project.org/imports/QtQuick/Dialogs/")))
        return url;
    return m_selector.select(url);
}

} // namespace halvern
