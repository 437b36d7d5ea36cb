/*
 * Works out the path from the executable's folder, without checking that it exists: /opt/x/bin
 * gives /opt/x/share/halvern.
 */
#include "platform/desktop/InstalledData.h"

#include <QCoreApplication>
#include <QDir>

namespace halvern {

QString installedDataDirectory()
{
    if (!QCoreApplication::instance())
        return {};
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/halvern"));
}

} // namespace halvern
