#include "app/root/LaunchWarmUp.h"

#include "chat/mascot/ChatMascotModel.h"
#include "mascot/sprites/MascotCells.h"
#include "mascot/sprites/MascotSprites.h"
#include "platform/async/WorkerPool.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QFontDatabase>
#include <QThreadPool>

namespace halvern {

void warmUpForFirstFrame()
{
    // Both are built once per process behind their own locks; whichever thread comes second
    // finds them built (or waits for them).
    workerPool().start([] {
        QFontDatabase::families();
        localized(QString());
    });
    // The first page's mascot rests on the idle sheet, the widest there is: decoded while the
    // window's QML loads rather than when the page is first drawn.
    if (UserDefaults::standard().boolOr(ChatMascotModel::showsMascotKey, true))
        MascotCells::shared().prefetch(MascotSprites::sheetName(QStringLiteral("idle")));
}

} // namespace halvern
