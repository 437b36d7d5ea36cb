#include "ui/files/DesktopDialogs.h"

#include "platform/desktop/DialogTheme.h"

namespace halvern {

DesktopDialogs::DesktopDialogs(QObject *parent) : QObject(parent) {}

bool DesktopDialogs::platformFileDialogs() const
{
    return halvern::platformFileDialogs();
}

} // namespace halvern
