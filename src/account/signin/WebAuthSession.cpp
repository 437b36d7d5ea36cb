/*
 * Receives one browser redirect through a minimal HTTP server on the loopback address. Each
 * connection's bytes are gathered until the request head is complete; a matching GET then gets the
 * closing page and completes m_callback, on which waitForCallback is suspended. The wait can also
 * end through the timer or the cancel token. The caller has to listen successfully first, since
 * waiting does not open the port.
 */
#include "account/signin/WebAuthSession.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace halvern {

namespace {

const QByteArray closePage = QByteArrayLiteral(
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>HalvernAI</title></head>"
    "<body style=\"font-family:sans-serif;text-align:center;margin-top:20vh\">"
    "<h2>HalvernAI</h2><p>You can close this tab and return to the app.</p></body></html>");

} // namespace

WebAuthSession::WebAuthSession(QString callbackPath, QObject *parent) : QObject(parent), m_path(std::move(callbackPath))
{
    connect(&m_server, &QTcpServer::newConnection, this, &WebAuthSession::accept);
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        m_callback.fail(std::make_exception_ptr(TimedOut()));
        stop();
    });
}

WebAuthSession::~WebAuthSession()
{
    stop();
}

bool WebAuthSession::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 WebAuthSession::port() const
{
    return m_server.serverPort();
}

QCoro::Task<QUrl> WebAuthSession::waitForCallback(std::chrono::milliseconds timeout, CancelToken cancel)
{
    // This object may be destroyed while the coroutine is suspended. The guard and the OneShot
    // therefore live in the coroutine's frame, and the handler touches the object only if it still
    // exists.
    QPointer<WebAuthSession> self(this);
    const OneShot<QUrl> callback = m_callback;
    m_timeout.start(timeout);
    try {
        const QUrl url = co_await callback.wait(cancel);
        co_return url;
    } catch (...) {
        if (self)
            self->stop();
        throw;
    }
}

void WebAuthSession::accept()
{
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_heads.remove(socket);
            socket->deleteLater();
        });
    }
}

void WebAuthSession::readFrom(QTcpSocket *socket)
{
    // A head may arrive in pieces, so each socket has its own buffer. This reference points into
    // m_heads and must not be used once the entry is removed.
    QByteArray &head = m_heads[socket];
    head += socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    // Without the blank line, 16384 bytes still wait for more, while 16385 are answered with 431.
    if (end < 0 || end > maxHeadBytes) {
        if (head.size() > maxHeadBytes)
            answer(socket, "431 Request Header Fields Too Large", "Too large");
        return;
    }
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    m_heads.remove(socket);
    // Closing the server does not end connections already accepted, so a late request can still
    // get here after the callback is done.
    if (requestLine.size() != 3 || requestLine[0] != "GET" || m_callback.isDone()) {
        answer(socket, "404 Not Found", "Not found");
        return;
    }
    const QUrl target = QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(port()) + requestLine[1],
                                          QUrl::StrictMode);
    // The leading slash is required because the target is appended right after the port: "9/x"
    // would otherwise extend the port number. The path is compared without its query.
    if (!requestLine[1].startsWith('/') || !target.isValid() || target.path() != m_path) {
        answer(socket, "404 Not Found", "Not found");
        return;
    }
    answer(socket, "200 OK", closePage);
    m_callback.set(target);
    // One callback only: nothing more is listened for.
    m_server.close();
    m_timeout.stop();
}

void WebAuthSession::answer(QTcpSocket *socket, QByteArray status, QByteArray body)
{
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
    // The socket finishes sending on its own: the receiver may be gone before the page is out.
    m_heads.remove(socket);
    // Cuts the connections made in accept, so further bytes no longer reach readFrom.
    socket->disconnect(this);
    socket->setParent(nullptr);
    // Connected before the disconnect below, which can emit the signal at once when nothing is
    // left to send. The timer deletes the socket if the other side never closes.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(std::chrono::seconds(5), socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}

void WebAuthSession::stop()
{
    m_timeout.stop();
    m_server.close();
}

} // namespace halvern
