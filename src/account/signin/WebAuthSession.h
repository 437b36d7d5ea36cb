#pragma once

#include "platform/async/CancelToken.h"
#include "platform/async/OneShot.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QTcpSocket;

namespace halvern {

// The browser leg of a sign-in on Linux: a one-shot receiver on 127.0.0.1 that takes the first
// GET of the callback path, answers a short page that shows nothing of the callback, answers 404
// to anything else, and then stops listening. It listens before the browser is asked to open.
class WebAuthSession : public QObject {
    Q_OBJECT
public:
    WebAuthSession(QString callbackPath, QObject *parent = nullptr);
    ~WebAuthSession() override;

    // Listens on 127.0.0.1:`port` (0: any free port); false when the port is taken.
    bool listen(quint16 port);
    quint16 port() const;

    // Waits for the callback and returns its address (http://127.0.0.1:<port><path>?<query>).
    // Throws Cancelled when `cancel` fires, and TimedOut after `timeout`.
    QCoro::Task<QUrl> waitForCallback(std::chrono::milliseconds timeout, CancelToken cancel);

    class TimedOut : public std::exception {
    public:
        const char *what() const noexcept override { return "browser sign-in timed out"; }
    };

    // Longest request head the receiver reads; a browser's GET is far smaller.
    static constexpr qsizetype maxHeadBytes = 16 * 1024;

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, QByteArray status, QByteArray body);
    void stop();

    QString m_path;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_heads;
    OneShot<QUrl> m_callback;
    QTimer m_timeout;
};

} // namespace halvern
