#pragma once

#include "platform/desktop/LaunchOutcome.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace halvern {

class InstanceLock;

// One running instance per user and data folder, as desktop applications keep it: the first
// launch holds a lock file in the folder and listens on a local socket named after it; a later
// launch finds the lock held, hands its arguments over the socket and ends. A lock left by a
// process of this machine that is gone is taken over (see InstanceLock).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Makes this process the running instance (claimed), or says why it cannot be: noAnswer when
    // another process here holds the folder (hand over to it), heldElsewhere or notWritable. With
    // an empty folder there is nothing to share and every launch is its own instance.
    LaunchOutcome claim();
    // Gives `arguments` to the running instance and waits until it has taken them (handedOver);
    // noAnswer when none took them within `timeoutMs`. Blocks: for a launch that ends right after.
    LaunchOutcome handOver(const QStringList &arguments, int timeoutMs = 10000);

    // The socket's path for `dataFolder`: in a folder of the user's alone (see
    // privateSocketFolder) in the runtime folder, or in the temporary folder without one; named
    // by a hash of the data folder so that each data folder has its own instance. Empty when
    // there is no such folder.
    static QString socketPath(const QString &dataFolder);

signals:
    // A later launch handed over its arguments.
    void activated(const QStringList &arguments);

private:
    void readFrom(QLocalSocket *socket);

    QString m_folder;
    std::shared_ptr<InstanceLock> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace halvern
