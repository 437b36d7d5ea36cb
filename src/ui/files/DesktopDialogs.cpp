/*
 * Tells QML which kind of file dialog to show, and gives pickers a folder to open in that exists.
 */
#include "ui/files/DesktopDialogs.h"

#include "platform/desktop/DialogTheme.h"

#include <QDir>
#include <QFileInfo>

namespace halvern {

DesktopDialogs::DesktopDialogs(QObject *parent) : QObject(parent) {}

bool DesktopDialogs::platformFileDialogs() const
{
    return halvern::platformFileDialogs();
}

QUrl DesktopDialogs::startFolder(const QUrl &wanted) const
{
    // A remote URL, a plain file or a missing folder falls through to the home folder.
    if (wanted.isLocalFile() && QFileInfo(wanted.toLocalFile()).isDir())
        return wanted;
    return QUrl::fromLocalFile(QDir::homePath());
}

} // namespace halvern
