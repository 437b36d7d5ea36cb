/*
 * Stands in for an updater: it reports that no check is possible, and reads, writes and watches
 * the automatic-check switch in UserDefaults.
 */
#include "platform/updater/UpdaterBackend.h"

#include "platform/defaults/UserDefaults.h"

namespace halvern {

namespace {
const QString automaticChecksKey = QStringLiteral("update.automaticChecks");
}

NullUpdaterBackend::NullUpdaterBackend(UserDefaults &defaults) : m_defaults(defaults) {}

void NullUpdaterBackend::observeCanCheck(std::function<void(bool)> observer)
{
    // The state never changes, so the one value delivered now is all the observer ever gets.
    if (observer)
        observer(false);
}

bool NullUpdaterBackend::automaticallyChecksForUpdates() const
{
    return m_defaults.boolOr(automaticChecksKey, false);
}

void NullUpdaterBackend::setAutomaticallyChecksForUpdates(bool on)
{
    m_defaults.setBool(automaticChecksKey, on);
}

void NullUpdaterBackend::observeAutomaticChecks(std::function<void()> observer)
{
    // Calling an empty std::function would throw, so none is connected.
    if (!observer)
        return;
    // The signal reports every preference, hence the key filter. The lambda holds a copy of the
    // observer and does not use `this`.
    QObject::connect(&m_defaults, &UserDefaults::changed, &m_defaults, [observer](const QString &key) {
        if (key == automaticChecksKey)
            observer();
    });
}

} // namespace halvern
