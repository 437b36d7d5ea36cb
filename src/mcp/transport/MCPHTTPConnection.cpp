/*
 * Sends each JSON-RPC message as its own HTTP POST and finds the matching answer in the reply.
 * request() sets one deadline over the exchange, lets post() send the body and follow redirects,
 * then has readResult() pick the response with its id from a JSON body or an event stream. The
 * session id comes from the "initialize" reply and goes out with later messages, so that request
 * has to come first where the server uses sessions. m_stopped ends the connection for good: stop()
 * sets it, and so does a 404 within a session.
 */
#include "mcp/transport/MCPHTTPConnection.h"

#include "mcp/transport/JsonRpc.h"
#include "mcp/transport/MCPError.h"
#include "platform/async/TaskHandle.h"
#include "platform/i18n/Localization.h"

#include <QTimer>

namespace halvern {

namespace {
// A missing port counts as the scheme's default, so https without a port equals https on 443. http
// on port 443 still differs, because the schemes are compared as well.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme().toLower() == QLatin1String("https") ? 443 : 80)
        == b.port(b.scheme().toLower() == QLatin1String("https") ? 443 : 80);
}

// Zero and negative values become 1 ms and 15 becomes 15000; the cap of 2,000,000,000 ms is about
// 23 days.
std::chrono::milliseconds toMs(double seconds)
{
    return std::chrono::milliseconds(qint64(qBound(1.0, seconds * 1000.0, 2.0e9)));
}

// The message that answers request `id`, when `messages` hold it.
std::optional<nlohmann::json> responseFor(const QList<nlohmann::json> &messages, qint64 id)
{
    for (const nlohmann::json &message : messages) {
        if (jsonrpc::isServerMessage(message))
            continue; // server requests and notifications ride along; this transport answers none
        if (!jsonrpc::hasId(message) || !(message.contains("result") || message.contains("error")))
            continue;
        // Servers may send the id back as text, so "7" answers request 7. An id that is no whole
        // number gives an empty optional, which equals no id.
        if (jsonrpc::lenientId(message["id"]) == id)
            return message;
    }
    return std::nullopt;
}
} // namespace

MCPHTTPConnection::MCPHTTPConnection(QUrl url, QHash<QString, QString> headers)
    : m_url(std::move(url)), m_headers(std::move(headers))
{
}

QString MCPHTTPConnection::httpErrorText(int status, const QByteArray &body)
{
    QString text = localizedFormat(QStringLiteral("mcp.error.http"), { status });
    // At most 200 bytes are quoted, and a body of white space alone adds nothing.
    const QString start = QString::fromUtf8(body.left(200)).trimmed();
    if (!start.isEmpty())
        text += QStringLiteral(": ") + start;
    return text;
}

HttpHeaders MCPHTTPConnection::headersFor(bool withContent, bool withUserHeaders) const
{
    HttpHeaders headers;
    if (withContent) {
        headers.set("Content-Type", "application/json");
        headers.set("Accept", "application/json, text/event-stream");
    }
    headers.set("MCP-Protocol-Version", jsonrpc::protocolVersion);
    if (withUserHeaders) {
        for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
            headers.set(it.key().toUtf8(), it.value().toUtf8());
    }
    if (m_sessionID)
        headers.set("Mcp-Session-Id", m_sessionID->toUtf8());
    return headers;
}

QCoro::Task<HttpStream> MCPHTTPConnection::post(QByteArray body, double timeoutSeconds, CancelToken token)
{
    if (m_stopped)
        throw MCPError::exited(QStringLiteral("connection closed"));
    HttpRequest request("POST", m_url);
    request.headers = headersFor(true, true);
    request.body = body;
    request.idleTimeout = toMs(timeoutSeconds);
    // Redirects are followed by the loop below instead, because the headers have to be chosen anew
    // for each target.
    request.redirects = RedirectPolicy::none;
    request.maxBodyBytes = m_maxBodyBytes;
    // Noted before the first wait, since another request may change m_sessionID while this one is
    // suspended.
    const bool hadSession = m_sessionID.has_value();
    for (int hop = 0;; ++hop) {
        HttpStream stream = co_await Http::open(request, token);
        const int status = stream.status();
        const std::optional<QByteArray> location = stream.headers().value("Location");
        // Hops 0 to 4 are followed; a sixth redirect in a row is returned as it stands, and
        // request() reports it as an HTTP error. The same happens to a target that is neither http
        // nor https.
        if ((status == 307 || status == 308) && location && hop < maxRedirects) {
            // A relative Location is resolved against the address of the current hop, not the
            // configured one. The origin check below does use m_url, so a chain that leads back
            // there gets the user's headers again.
            const QUrl target = request.url.resolved(QUrl::fromEncoded(*location));
            const QString scheme = target.scheme().toLower();
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
                stream.close();
                // The user's headers (tokens, keys) are meant for the configured origin only.
                request.headers = headersFor(true, sameOrigin(m_url, target));
                request.url = target;
                continue;
            }
        }
        // Without a session a 404 is an ordinary error and the connection stays usable.
        // Notifications pass through here too, so one of them can also end the connection.
        if (status == 404) {
            // The server forgot the session: this connection is done; the next start makes a new one.
            if (hadSession)
                m_stopped = true;
            m_sessionID.reset();
        }
        co_return stream;
    }
}

QCoro::Task<QByteArray> MCPHTTPConnection::request(QString method, nlohmann::json params, double timeoutSeconds,
                                                   CancelToken token)
{
    const std::shared_ptr<MCPHTTPConnection> self = weak_from_this().lock();
    const qint64 id = m_nextID++;
    const QByteArray body = jsonrpc::serialize(jsonrpc::requestObject(id, method, params));

    // One deadline for the whole exchange: a server that trickles bytes cannot hold a call open.
    CancelToken inner = token.child();
    // Declared before the timer and so destroyed after it: the timer's handler holds a reference
    // to this flag.
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&timedOut, inner] {
        timedOut = true;
        inner.cancel();
    });
    deadline.start(toMs(timeoutSeconds));

    QByteArray result;
    bool expired = false;
    try {
        HttpStream stream = co_await post(body, timeoutSeconds, inner);
        if (method == QLatin1String("initialize")) {
            const QString session = stream.headers().text("Mcp-Session-Id");
            if (!session.isEmpty())
                m_sessionID = session;
        }
        if (!stream.isSuccess()) {
            const int status = stream.status();
            const QByteArray start = co_await stream.readUpTo(200);
            throw MCPError::server(httpErrorText(status, start));
        }
        result = co_await readResult(stream, id);
    } catch (const Cancelled &) {
        // Both causes arrive as Cancelled. It becomes a timeout only when the deadline fired and
        // the caller had not cancelled as well.
        if (!timedOut || token.isCancelled())
            throw;
        expired = true;
    }
    if (expired)
        throw MCPError::timeout();
    co_return result;
}

QCoro::Task<QByteArray> MCPHTTPConnection::readResult(HttpStream &stream, qint64 id)
{
    const QString contentType = stream.headers().text("Content-Type").toLower();
    std::optional<nlohmann::json> response;
    if (contentType.contains(QLatin1String("text/event-stream"))) {
        // The answer is taken as soon as its event is complete; the rest of the stream is closed.
        jsonrpc::EventStreamParser parser;
        // Counts the bytes of the whole stream, other messages included, and is checked before the
        // parser is fed.
        qint64 received = 0;
        while (!response) {
            const std::optional<QByteArray> chunk = co_await stream.nextChunk();
            if (!chunk) {
                // The stream may end without the blank line that closes an event, so the last
                // event is completed here and searched once more.
                parser.finish();
                response = responseFor(parser.takeMessages(), id);
                break;
            }
            received += chunk->size();
            if (received > m_maxBodyBytes)
                throw NetworkError(NetworkError::Kind::bodyTooLarge);
            parser.feed(*chunk);
            response = responseFor(parser.takeMessages(), id);
        }
        stream.close();
    } else {
        const QByteArray body = co_await stream.readAll(m_maxBodyBytes);
        const std::optional<nlohmann::json> parsed = jsonrpc::parse(body);
        // A JSON array is not searched; it ends as an invalid response, as does an answer that
        // carries another id.
        if (parsed && parsed->is_object())
            response = responseFor({ *parsed }, id);
    }
    if (!response)
        throw MCPError::invalidResponse();
    QByteArray result = jsonrpc::resultOf(*response);
    co_return result;
}

void MCPHTTPConnection::notify(const QString &method, const nlohmann::json &params)
{
    QByteArray body;
    try {
        body = jsonrpc::serialize(jsonrpc::notificationObject(method, params));
    } catch (...) {
        return;
    }
    // Needs the connection to be owned by a shared_ptr, as shared_from_this() throws otherwise.
    // The reference keeps it alive until the detached send is over.
    const std::shared_ptr<MCPHTTPConnection> self = shared_from_this();
    launchDetached([self, body](CancelToken) -> QCoro::Task<> {
        try {
            CancelToken never;
            HttpStream stream = co_await self->post(body, 15, never);
            stream.close();
        } catch (...) {
            // Nobody waits for a notification's answer.
        }
    });
}

void MCPHTTPConnection::stop(std::optional<double>)
{
    m_stopped = true;
    // No session means nothing to end on the server; post() has already dropped the id if the
    // server answered 404.
    if (!m_sessionID)
        return;
    HttpRequest request("DELETE", m_url);
    request.headers = headersFor(false, true);
    request.idleTimeout = std::chrono::seconds(10);
    request.redirects = RedirectPolicy::none;
    request.maxBodyBytes = 64 * 1024;
    // Captures the finished request and not the connection, which may be gone before the DELETE
    // completes.
    launchDetached([request](CancelToken) -> QCoro::Task<> {
        try {
            CancelToken never;
            HttpResponse response = co_await Http::fetch(request, never);
            Q_UNUSED(response);
        } catch (...) {
            // The session ends with us either way.
        }
    });
}

} // namespace halvern
