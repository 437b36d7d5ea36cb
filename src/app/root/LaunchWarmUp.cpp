#include "app/root/LaunchWarmUp.h"

#include "chat/mascot/ChatMascotModel.h"
#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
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
    // Whether an account is signed in is read from the keyring, a D-Bus round trip that a slow
    // keyring makes longer: asked here, its answer waits in the keychain's cache by the time the
    // window's account state is made, instead of that frame waiting for the keyring.
    workerPool().start([] { KeychainStore::read(AccountStore::accessTokenKey); });
    // The first page's mascot rests on the idle sheet, the widest there is: decoded while the
    // window's QML loads rather than when the page is first drawn.
    if (UserDefaults::standard().boolOr(ChatMascotModel::showsMascotKey, true))
        MascotCells::shared().prefetch(MascotSprites::sheetName(QStringLiteral("idle")));
}

} // namespace halvern
