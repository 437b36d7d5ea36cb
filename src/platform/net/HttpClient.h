#pragma once

#include "platform/async/CancelToken.h"
#include "platform/net/HttpTypes.h"
#include "platform/net/NetworkError.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace halvern {

namespace detail {
class HttpExchange;
}

// A response whose head (status, headers) has arrived; the body is pulled chunk by chunk.
// Dropping the stream (or close()) before the end aborts the transfer and closes the
// connection. Reads throw NetworkError on transport failures and Cancelled when the token
// given to Http::open() is cancelled. Use it on the thread that opened it.
class HttpStream {
public:
    HttpStream(HttpStream &&) noexcept;
    HttpStream &operator=(HttpStream &&) noexcept;
    HttpStream(const HttpStream &) = delete;
    HttpStream &operator=(const HttpStream &) = delete;
    ~HttpStream();

    int status() const;
    bool isSuccess() const { return status() >= 200 && status() <= 299; }
    QByteArray reasonPhrase() const;
    const HttpHeaders &headers() const;
    QUrl url() const; // after redirects

    // The next bytes of the body in arrival order; nothing at the end of the body.
    // Bytes that arrived before a failure are delivered before the failure is thrown.
    QCoro::Task<std::optional<QByteArray>> nextChunk();
    // The rest of the body; NetworkError bodyTooLarge when it holds more than `limit` bytes.
    QCoro::Task<QByteArray> readAll(qint64 limit);
    // At most `limit` more bytes of the body; anything after them is dropped and the
    // transfer closed.
    QCoro::Task<QByteArray> readUpTo(qint64 limit);
    // Stops the transfer; later reads give the end of the body.
    void close();

private:
    friend class Http;
    explicit HttpStream(std::shared_ptr<detail::HttpExchange> exchange);
    std::shared_ptr<detail::HttpExchange> m_exchange;
};

// The one HTTP client of the application, over a QNetworkAccessManager per thread.
// Only http and https URLs are accepted. 4xx and 5xx answers are delivered like any other;
// transport failures throw NetworkError, cancellation throws Cancelled.
class Http {
public:
    // Sends the request and reads the whole body (up to request.maxBodyBytes).
    static QCoro::Task<HttpResponse> fetch(HttpRequest request, CancelToken token = {});
    // Sends the request and returns as soon as the response head has arrived.
    static QCoro::Task<HttpStream> open(HttpRequest request, CancelToken token = {});

    // The calling thread's manager, created on first use and kept for the thread's life.
    static QNetworkAccessManager &manager();
};

} // namespace halvern
