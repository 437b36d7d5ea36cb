#pragma once

#include "platform/updater/UpdaterBackend.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvern {

// The update command's state for the menu and the general pane: whether a check can start now
// (mirrored from the backend, which delivers its current value at once) and the automatic-check
// switch, which is read from and written to the backend without a copy. Main thread only.
class AppUpdater : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One shared instance, handed out by the menu and the general pane")
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticUpdateChecks READ automaticUpdateChecks WRITE setAutomaticUpdateChecks
                   NOTIFY automaticUpdateChecksChanged)

public:
    explicit AppUpdater(std::unique_ptr<UpdaterBackend> backend, QObject *parent = nullptr);
    // The process's instance, made on first use over the system's backend and started then.
    static AppUpdater &shared();

    bool canCheckForUpdates() const { return m_canCheck; }
    bool automaticUpdateChecks() const;
    void setAutomaticUpdateChecks(bool on);

    // A user-initiated check; nothing while no check can start.
    Q_INVOKABLE void checkForUpdates();

signals:
    void canCheckForUpdatesChanged();
    void automaticUpdateChecksChanged();

private:
    std::unique_ptr<UpdaterBackend> m_backend;
    bool m_canCheck = false;
};

} // namespace halvern
