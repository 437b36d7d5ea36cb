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
    m_backend->setAutomaticallyChecksForUpdates(on);
    emit automaticUpdateChecksChanged();
}

void AppUpdater::checkForUpdates()
{
    if (m_canCheck)
        m_backend->checkForUpdates();
}

} // namespace halvern
