#include "settings/window/AppUpdater.h"

#include "platform/defaults/UserDefaults.h"

#include <QPointer>

namespace halvern {

AppUpdater::AppUpdater(std::unique_ptr<UpdaterBackend> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
    m_backend->start();
    // The backend may deliver later values from anywhere in the main thread's life; a guard keeps
    // a late delivery from reaching a destroyed updater.
    m_backend->observeCanCheck([self = QPointer<AppUpdater>(this)](bool canCheck) {
        if (!self || self->m_canCheck == canCheck)
            return;
        self->m_canCheck = canCheck;
        emit self->canCheckForUpdatesChanged();
    });
    // The switch follows the setting wherever it changes (another window, the backend itself).
    m_backend->observeAutomaticChecks([self = QPointer<AppUpdater>(this)] {
        if (self)
            emit self->automaticUpdateChecksChanged();
    });
}

AppUpdater &AppUpdater::shared()
{
    static AppUpdater *updater = new AppUpdater(std::make_unique<NullUpdaterBackend>(UserDefaults::standard()));
    return *updater;
}

bool AppUpdater::automaticUpdateChecks() const
{
    return m_backend->automaticallyChecksForUpdates();
}

void AppUpdater::setAutomaticUpdateChecks(bool on)
{
    if (on == automaticUpdateChecks())
        return;
    // The backend's observer announces the change.
    m_backend->setAutomaticallyChecksForUpdates(on);
}

void AppUpdater::checkForUpdates()
{
    if (m_canCheck)
        m_backend->checkForUpdates();
}

} // namespace halvern
