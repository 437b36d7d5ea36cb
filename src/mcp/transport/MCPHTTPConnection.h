#pragma once

#include "mcp/transport/MCPTransport.h"
#include "platform/net/HttpClient.h"

#include <QHash>
#include <QUrl>

#include <memory>

namespace halvern {

// An MCP server behind one Streamable HTTP endpoint: every message is POSTed there and the
// answer is a JSON body or an event stream. Keeps the session id the server hands out at
// "initialize" and ends the session with a DELETE on stop. Main thread only.
class MCPHTTPConnection final : public MCPTransport, public std::enable_shared_from_this<MCPHTTPConnection> {
public:
    // Largest answer body read; a server that sends more fails the request.
    static constexpr qint64 maxBodyBytes = qint64(32) * 1024 * 1024;
    static constexpr int maxRedirects = 5;

    MCPHTTPConnection(QUrl url, QHash<QString, QString> headers);

    bool isRunning() const override { return !m_stopped; }
    QCoro::Task<QByteArray> request(QString method, nlohmann::json params, double timeoutSeconds,
                                    CancelToken token = {}) override;
    void notify(const QString &method, const nlohmann::json &params) override;
    void stop(std::optional<double> graceSeconds = std::nullopt) override;

    std::optional<QString> sessionID() const { return m_sessionID; }
    // For tests: a smaller body limit than maxBodyBytes.
    void setMaxBodyBytes(qint64 limit) { m_maxBodyBytes = limit; }

    // The "mcp.error.http" text for `status`, then ": " and the start of the body when there is one.
    static QString httpErrorText(int status, const QByteArray &body);

private:
    // POSTs `body` and returns once the head has arrived; follows 307/308 redirects, sending
    // the user's headers only while the origin stays the same.
    QCoro::Task<HttpStream> post(QByteArray body, double timeoutSeconds, CancelToken token);
    HttpHeaders headersFor(bool withContent, bool withUserHeaders) const;
    QCoro::Task<QByteArray> readResult(HttpStream &stream, qint64 id);

    QUrl m_url;
    QHash<QString, QString> m_headers;
    qint64 m_nextID = 1;
    std::optional<QString> m_sessionID;
    bool m_stopped = false;
    qint64 m_maxBodyBytes = maxBodyBytes;
};

} // namespace halvern
