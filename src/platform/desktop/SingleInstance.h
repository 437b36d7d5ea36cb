#pragma once

#include "platform/desktop/LaunchOutcome.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalSocket;

namespace halvern {

class HandOverListener;
class InstanceLock;

// One running instance per user and data folder, as desktop applications keep it: the first
// launch holds a lock file in the folder and listens on a local socket named after it; a later
// launch finds the lock held, hands its arguments over the socket and ends. A lock left by a
// process of this machine that is gone is taken over (see InstanceLock).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // How the instance treats the connections of later launches.
    struct Limits {
        int lineTimeoutMs = 2000;  // a connection that has not sent its line by then is dropped
        int maxConnections = 8;    // read at once; the next ones wait in the system's queue
        int acceptRetryMs = 200;   // after the system could not give a connection a descriptor
    };

    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    SingleInstance(const QString &dataFolder, Limits limits, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Makes this process the running instance (claimed), or says why it cannot be: noAnswer when
    // another process here holds the folder (hand over to it), heldElsewhere or notWritable. With
    // an empty folder there is nothing to share and every launch is its own instance.
    LaunchOutcome claim();
    // Gives `arguments` to the running instance and waits until it has taken them (handedOver).
    // Until `timeoutMs` has passed it keeps trying to claim as well: an instance that has ended
    // meanwhile (one that was quitting, or stopped answering) leaves this one claimed. Otherwise
    // noAnswer, or stillQuitting when the instance was quitting all along. Blocks: for a launch
    // that ends right after or runs as the instance.
    LaunchOutcome handOver(const QStringList &arguments, int timeoutMs = 10000);

    // From now on later launches are told that this instance is ending, and wait for it: the
    // app is quitting and would not show what they hand over.
    void stopAnswering();
    // For the process's running instance: stops answering once the application starts to quit,
    // and keeps the lock (and the socket's file) until the worker pools have finished, as the
    // process ends, so that a later launch finds the folder free only when nothing of this
    // process still works in it.
    void endWithApplication();

    // The socket's path for `dataFolder`: in a folder of the user's alone (see
    // privateSocketFolder) in the runtime folder, or in the temporary folder without one; named
    // by a hash of the data folder so that each data folder has its own instance. Empty when
    // there is no such folder.
    static QString socketPath(const QString &dataFolder);

signals:
    // A later launch handed over its arguments.
    void activated(const QStringList &arguments);

private:
    void listen();
    void take(qintptr fd);
    void readFrom(QLocalSocket *socket);
    // Done with a connection: answered, silent too long, or gone.
    void finish(QLocalSocket *socket);

    QString m_folder;
    Limits m_limits;
    std::shared_ptr<InstanceLock> m_lock;
    HandOverListener *m_listener = nullptr;
    QSet<QLocalSocket *> m_connections;
    bool m_quitting = false;
    bool m_toldQuitting = false;
};

} // namespace halvern
