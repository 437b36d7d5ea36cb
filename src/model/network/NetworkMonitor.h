#pragma once

#include <QObject>

#include <memory>

namespace halvern {

// Watches the machine's network path and reports each path as satisfied (online) or not, from
// any thread. Production: QNetworkInformation; tests use a fake.
class NetworkPathWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Begins watching; the first report follows soon after.
    virtual void start() = 0;

signals:
    void pathUpdated(bool satisfied);
};

// The path watcher over QNetworkInformation's reachability: Online is satisfied; Disconnected
// and Local are not; Site, Unknown and a system without a backend count as online.
class ReachabilityWatcher : public NetworkPathWatcher {
    Q_OBJECT
public:
    using NetworkPathWatcher::NetworkPathWatcher;
    void start() override;
};

// Whether the machine is offline, for the user interface. Updates arrive on the main thread as
// separate events; an unchanged value notifies nobody. Starts out online.
class NetworkMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY isOfflineChanged)

public:
    // The one instance, watching QNetworkInformation from first use until the process ends.
    static NetworkMonitor &shared();

    // Takes ownership of `watcher` and starts it (once watching is let go, see holdWatching).
    // Must be made on the main thread.
    explicit NetworkMonitor(std::unique_ptr<NetworkPathWatcher> watcher, QObject *parent = nullptr);
    ~NetworkMonitor() override;

    // Monitors made from now on start watching only at letWatch(): loading the platform's
    // network backend (a plugin and its bus connection, a few ms) need not hold up the window's
    // first frame. Until they watch they report online, as without a backend. Main thread.
    static void holdWatching();
    static void letWatch();

    bool isOffline() const { return m_isOffline; }

signals:
    void isOfflineChanged();

private:
    void apply(bool offline);

    std::unique_ptr<NetworkPathWatcher> m_watcher;
    bool m_isOffline = false;
};

} // namespace halvern
