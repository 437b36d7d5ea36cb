#include "app/root/LaunchWarmUp.h"

#include "platform/i18n/Localization.h"

#include <QFontDatabase>
#include <QThreadPool>

namespace halvern {

void warmUpForFirstFrame()
{
    // Both are built once per process behind their own locks; whichever thread comes second
    // finds them built (or waits for them).
    QThreadPool::globalInstance()->start([] {
        QFontDatabase::families();
        localized(QString());
    });
}

} // namespace halvern
