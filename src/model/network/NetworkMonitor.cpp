#include "model/network/NetworkMonitor.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QPointer>

#include <utility>

namespace halvern {

namespace {
bool watchingHeld = false;
// Monitors made while watching was held, to start when it is let go.
QList<QPointer<NetworkMonitor>> &heldMonitors()
{
    static QList<QPointer<NetworkMonitor>> monitors;
    return monitors;
}

bool satisfied(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
        return false;
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Unknown:
        return true;
    }
    return true;
}
} // namespace

void ReachabilityWatcher::start()
{
    // Without a backend nothing is known, and the system keeps assuming it is online.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation *information = QNetworkInformation::instance();
    if (!information)
        return;
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) { emit pathUpdated(satisfied(reachability)); });
    emit pathUpdated(satisfied(information->reachability()));
}

NetworkMonitor &NetworkMonitor::shared()
{
    static NetworkMonitor *monitor = new NetworkMonitor(std::make_unique<ReachabilityWatcher>());
    return *monitor;
}

NetworkMonitor::NetworkMonitor(std::unique_ptr<NetworkPathWatcher> watcher, QObject *parent)
    : QObject(parent), m_watcher(std::move(watcher))
{
    // Queued: each report becomes its own event on this object's (the main) thread, whatever
    // thread the watcher reports from.
    connect(m_watcher.get(), &NetworkPathWatcher::pathUpdated, this, [this](bool ok) { apply(!ok); },
            Qt::QueuedConnection);
    if (watchingHeld)
        heldMonitors().append(this);
    else
        m_watcher->start();
}

NetworkMonitor::~NetworkMonitor() = default;

void NetworkMonitor::holdWatching()
{
    watchingHeld = true;
}

void NetworkMonitor::letWatch()
{
    if (!watchingHeld)
        return;
    watchingHeld = false;
    const QList<QPointer<NetworkMonitor>> held = std::exchange(heldMonitors(), {});
    for (const QPointer<NetworkMonitor> &monitor : held)
        if (monitor)
            monitor->m_watcher->start();
}

void NetworkMonitor::apply(bool offline)
{
    if (offline == m_isOffline)
        return;
    m_isOffline = offline;
    emit isOfflineChanged();
}

} // namespace halvern
