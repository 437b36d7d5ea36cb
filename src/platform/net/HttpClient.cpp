#include "platform/net/HttpClient.h"

#include "platform/net/HttpExchange.h"
#include "platform/net/OriginTrust.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

namespace halvern {

using detail::HttpExchange;

namespace {

// Every request of the manager starts from the TLS configuration of its own origin (each hop of a
// redirect the client follows is a request of its own): one origin's extra authorities never
// vouch for another.
class OriginTrustingManager final : public QNetworkAccessManager {
protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override
    {
        if (const auto configuration = OriginTrust::configurationFor(request.url(), request.sslConfiguration())) {
            QNetworkRequest trusted(request);
            trusted.setSslConfiguration(*configuration);
            return QNetworkAccessManager::createRequest(operation, trusted, outgoingData);
        }
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    }
};

QCoro::Task<std::optional<QByteArray>> nextChunkOf(std::shared_ptr<HttpExchange> exchange, qint64 max = -1)
{
    for (;;) {
        if (exchange->isCancelled()) {
            exchange->cancel();
            throw Cancelled();
        }
        QByteArray data = exchange->takeAvailable(max);
        if (!data.isEmpty())
            co_return std::optional<QByteArray>(std::move(data));
        if (exchange->isFinished()) {
            exchange->throwIfFailed();
            co_return std::nullopt;
        }
        co_await exchange->waitForChange();
    }
}

QCoro::Task<QByteArray> readAllOf(std::shared_ptr<HttpExchange> exchange, qint64 limit)
{
    // A declared length over the limit fails before anything is read. (HEAD answers declare
    // the length of a body they do not carry; an encoded body's length is not the decoded one.)
    const QByteArray encoding = exchange->headers().value("Content-Encoding").value_or("identity").trimmed().toLower();
    if (exchange->consumed() == 0 && exchange->method() != "HEAD" && encoding == "identity") {
        bool ok = false;
        const qint64 declared = exchange->headers().value("Content-Length").value_or(QByteArray()).toLongLong(&ok);
        if (ok && declared > limit)
            exchange->failTooLarge(limit);
    }
    exchange->limitBody(limit);
    QByteArray body;
    while (auto chunk = co_await nextChunkOf(exchange))
        body.append(*chunk);
    co_return body;
}

QCoro::Task<QByteArray> readUpToOf(std::shared_ptr<HttpExchange> exchange, qint64 limit)
{
    QByteArray body;
    while (body.size() < limit) {
        auto chunk = co_await nextChunkOf(exchange, limit - body.size());
        if (!chunk)
            break;
        body.append(*chunk);
    }
    if (body.size() >= limit)
        exchange->close();
    co_return body;
}

} // namespace

HttpStream::HttpStream(std::shared_ptr<detail::HttpExchange> exchange) : m_exchange(std::move(exchange)) {}
HttpStream::HttpStream(HttpStream &&) noexcept = default;
HttpStream &HttpStream::operator=(HttpStream &&) noexcept = default;
HttpStream::~HttpStream() = default; // the exchange's deleter closes an unfinished transfer

int HttpStream::status() const
{
    return m_exchange ? m_exchange->status() : 0;
}

QByteArray HttpStream::reasonPhrase() const
{
    return m_exchange ? m_exchange->reasonPhrase() : QByteArray();
}

const HttpHeaders &HttpStream::headers() const
{
    static const HttpHeaders none;
    return m_exchange ? m_exchange->headers() : none;
}

QUrl HttpStream::url() const
{
    return m_exchange ? m_exchange->url() : QUrl();
}

QCoro::Task<std::optional<QByteArray>> HttpStream::nextChunk()
{
    // The coroutines hold the exchange themselves, so moving the stream during a read is safe.
    if (!m_exchange)
        return []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; }();
    return nextChunkOf(m_exchange);
}

QCoro::Task<QByteArray> HttpStream::readAll(qint64 limit)
{
    if (!m_exchange)
        return []() -> QCoro::Task<QByteArray> { co_return QByteArray(); }();
    return readAllOf(m_exchange, limit);
}

QCoro::Task<QByteArray> HttpStream::readUpTo(qint64 limit)
{
    if (!m_exchange)
        return []() -> QCoro::Task<QByteArray> { co_return QByteArray(); }();
    return readUpToOf(m_exchange, limit);
}

void HttpStream::close()
{
    if (m_exchange)
        m_exchange->close();
}

QCoro::Task<HttpStream> Http::open(HttpRequest request, CancelToken token)
{
    auto exchange = HttpExchange::start(std::move(request), token);
    while (!exchange->hasHead() && !exchange->isFinished())
        co_await exchange->waitForChange();
    if (exchange->isCancelled())
        throw Cancelled();
    // A failure after the head reaches the reader, once the bytes before it are delivered.
    if (!exchange->hasHead())
        exchange->throwIfFailed();
    co_return HttpStream(exchange);
}

QCoro::Task<HttpResponse> Http::fetch(HttpRequest request, CancelToken token)
{
    const qint64 limit = request.maxBodyBytes;
    HttpStream stream = co_await open(std::move(request), token);
    HttpResponse response;
    response.body = co_await stream.readAll(limit);
    response.status = stream.status();
    response.reasonPhrase = stream.reasonPhrase();
    response.headers = stream.headers();
    response.url = stream.url();
    co_return response;
}

namespace {
// The main thread's manager, ended while the application object still exists: its HTTP thread
// closes the pooled TLS connections as it ends, and that asks the application for the TLS
// backend (a warning at every exit when the application was already gone).
QPointer<QNetworkAccessManager> mainThreadManager;

void endMainThreadManager()
{
    delete mainThreadManager.data();
}
} // namespace

QNetworkAccessManager &Http::manager()
{
    thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new OriginTrustingManager;
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        manager->setTransferTimeout(0);
        QThread *thread = QThread::currentThread();
        QCoreApplication *app = QCoreApplication::instance();
        if (app && thread == app->thread()) {
            manager->setParent(app);
            mainThreadManager = manager;
            qAddPostRoutine(endMainThreadManager);
        } else {
            // A finishing thread still runs the deferred deletions posted to it.
            QObject::connect(thread, &QThread::finished, manager.data(), &QObject::deleteLater);
        }
    }
    return *manager;
}

} // namespace halvern
