#pragma once

#include "agent/core/AgentTool.h"
#include "agent/web/WebAddressPolicy.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>

namespace halvern {

class HttpStream;

// "webfetch": reads one web page over HTTP or HTTPS for the model. Local and private addresses
// are refused by name, by address literal, after name resolution and on every redirect; the
// connection goes to the very address that was checked, so a name that resolves differently
// a moment later (DNS rebinding) cannot lead it to a local service.
class WebFetchTool : public AgentTool {
public:
    static constexpr int requestTimeoutSeconds = 30;
    static constexpr qint64 readChunkBytes = 16384;
    static constexpr qint64 bodyLimit = 5242880;
    static constexpr int htmlSniffLength = 512;
    static constexpr int resultCap = 50000;
    static constexpr int maxRedirects = 10;
    static const QString truncationMarker; // "\n…[truncated]"
    static const QByteArray acceptHeader;
    static const QByteArray userAgent;

    explicit WebFetchTool(WebFetchNetwork network = {});

    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::network; }
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QString ruleKey(const AgentToolArguments &arguments) const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;

    // True for a host name or address literal on the local machine or a private network.
    static bool isLocalOrPrivateHost(const QString &host);
    // The IPv4 rule on the first two octets, and the IPv6 rule on the 16 bytes.
    static bool isLocalIPv4(std::uint8_t a, std::uint8_t b);
    static bool isLocalIPv6(const std::uint8_t bytes[16]);
    // True when any address the name resolves to is local or private (false when it does not
    // resolve).
    static QCoro::Task<bool> resolvesToLocalAddress(QString host);
    // A redirect is followed only to http(s) on the very host of the first request.
    static bool isAllowedRedirect(const QUrl &from, const QUrl &to);

    // The body, failing with "Response is larger than 5 MB." past `limit` bytes whether or not
    // a length was announced.
    static QCoro::Task<QByteArray> readLimitedBody(HttpStream &stream, qint64 limit);
    // The body in the named character set when it is known and the bytes fit it, else UTF-8
    // with U+FFFD for invalid sequences.
    static QString decodeBody(const QByteArray &data, const QString &charset);
    // The text the model reads: HTML turned into text unless format is "html", cut to
    // `maxLength` user-perceived characters with the truncation marker.
    static QString renderFetchedText(const QByteArray &data, const QString &charset, const QString &contentType,
                                     const QString &format, int maxLength);
    // The "charset" parameter of a Content-Type value, unquoted; empty when there is none.
    static QString charsetOf(const QByteArray &contentType);

private:
    WebFetchNetwork m_network;
};

} // namespace halvern
