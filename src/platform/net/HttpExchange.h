#pragma once

#include "platform/async/CancelToken.h"
#include "platform/net/HttpTypes.h"
#include "platform/net/NetworkError.h"

#include <QCoroTask>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace halvern::detail {

// One request in flight, across its redirect hops: owns the current reply, the idle timer and
// the outcome. Every state change emits changed(); readers wait for it and look again.
// Lives on the thread that created it; shared by the opener and the stream, freed with
// deleteLater() so that no reply or signal sender is deleted under a running slot.
class HttpExchange : public QObject {
    Q_OBJECT
public:
    // Validates and sends `request`; throws NetworkError invalidRequest for what cannot be sent.
    static std::shared_ptr<HttpExchange> start(HttpRequest request, CancelToken token);
    ~HttpExchange() override;

    bool hasHead() const { return m_hasHead; }
    bool isFinished() const { return m_finished; }
    bool isCancelled() const { return m_cancelled || m_token.isCancelled(); }
    bool isClosed() const { return m_closed; }
    // Throws Cancelled or the NetworkError that ended the exchange; nothing otherwise.
    void throwIfFailed() const;

    int status() const { return m_status; }
    const QByteArray &reasonPhrase() const { return m_reason; }
    const HttpHeaders &headers() const { return m_headers; }
    const QUrl &url() const { return m_url; }
    const QByteArray &method() const { return m_request.method; }
    CancelToken token() const { return m_token; }

    // Body bytes received and not yet taken (at most `max` of them when max >= 0).
    QByteArray takeAvailable(qint64 max = -1);
    qint64 consumed() const { return m_consumed; }
    // From now on at most `more` further body bytes are accepted; more fails with bodyTooLarge.
    void limitBody(qint64 more);
    void failTooLarge(qint64 limit);
    // Ends the transfer without an error.
    void close();
    void cancel();

    // Suspends until the next state change.
    QCoro::Task<> waitForChange();

signals:
    void changed();

private:
    HttpExchange(HttpRequest request, CancelToken token);
    void send();
    void releaseReply();
    void finishNow();
    void fail(const NetworkError &error);
    void restartIdleTimer();
    // Reads the head once the status is known; false when a redirect hop was started instead.
    bool captureHead();
    bool followRedirect(int status);
    void onReadyRead();
    void onFinished();
    void checkLimit();
    qint64 missingBodyBytes() const;
    QString sanitize(const QString &text) const;

    HttpRequest m_request; // of the current hop
    CancelToken m_token;
    QPointer<QNetworkReply> m_reply;
    QTimer m_idle;
    int m_hops = 0;
    bool m_hasHead = false;
    bool m_finished = false;
    bool m_cancelled = false;
    bool m_closed = false;
    bool m_discarded = false; // stopped here: received bytes are no longer delivered
    std::optional<NetworkError> m_failure;
    int m_status = 0;
    QByteArray m_reason;
    HttpHeaders m_headers;
    QUrl m_url;
    qint64 m_consumed = 0;
    qint64 m_limit = -1; // largest total of body bytes accepted, -1 for no limit
};

} // namespace halvern::detail
