#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

namespace halvern {

// The listening end of the hand-over socket, on the system's calls rather than QLocalServer,
// which stops listening for good at the first failed accept (out of descriptors, say). Here a
// failed accept is tried again after `retryMs`; only processes of this user are let through;
// while not accepting, new connections wait in the system's queue, whose length is bounded.
class HandOverListener : public QObject {
    Q_OBJECT
public:
    explicit HandOverListener(int retryMs, QObject *parent = nullptr);
    // Stops listening; the socket's file is left for its owner to remove (see InstanceLock).
    ~HandOverListener() override;

    // Listens at `path`, replacing a socket left there; false with the reason in `error`.
    bool listen(const QString &path, QString *error);
    void setAccepting(bool accepting);

signals:
    // A connection of a process of this user; the receiver owns the descriptor.
    void connected(qintptr fd);

private:
    void acceptWaiting();
    void updateNotifier();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_retry;
    bool m_accepting = true;
    int m_lastError = 0;
};

} // namespace halvern
