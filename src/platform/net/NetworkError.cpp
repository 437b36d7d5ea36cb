/*
 * Sorts Qt's many network error codes into a few kinds and gives each kind a user-facing text and
 * a fixed name. A Qt code is mapped by kindFor, the constructor stores the resulting kind beside
 * the code and detail, and localizedDescription later looks up the text from the kind alone.
 */
#include "platform/net/NetworkError.h"

#include "platform/i18n/Localization.h"

namespace halvern {

// Kind and code are stored as given, without a check that they agree. This lets a caller report a
// kind that kindFor never returns, such as bodyTooLarge.
NetworkError::NetworkError(Kind kind, QNetworkReply::NetworkError code, QString detail)
    : m_kind(kind), m_code(code), m_detail(std::move(detail))
{
}

QString NetworkError::localizedDescription() const
{
    // Without a default label, compilers that check enum switches can warn when a new kind has no
    // text here. The text is looked up on each call and not stored.
    switch (m_kind) {
    case Kind::timeout:
        return localized(QStringLiteral("network.error.timeout"));
    case Kind::hostNotFound:
        return localized(QStringLiteral("network.error.hostNotFound"));
    case Kind::connectionRefused:
        return localized(QStringLiteral("network.error.connectionRefused"));
    case Kind::connectionLost:
        return localized(QStringLiteral("network.error.connectionLost"));
    // The one kind whose key suffix differs from its name: the text is filed under "offline".
    case Kind::temporaryNetworkFailure:
        return localized(QStringLiteral("network.error.offline"));
    case Kind::tls:
        return localized(QStringLiteral("network.error.tls"));
    case Kind::proxy:
        return localized(QStringLiteral("network.error.proxy"));
    case Kind::redirect:
        return localized(QStringLiteral("network.error.redirect"));
    case Kind::bodyTooLarge:
        return localized(QStringLiteral("network.error.bodyTooLarge"));
    case Kind::invalidRequest:
        return localized(QStringLiteral("network.error.invalidRequest"));
    case Kind::other:
        break;
    }
    return localized(QStringLiteral("network.error.other"));
}

NetworkError::Kind NetworkError::kindFor(QNetworkReply::NetworkError code)
{
    using E = QNetworkReply::NetworkError;
    switch (code) {
    case E::TimeoutError:
        return Kind::timeout;
    case E::HostNotFoundError:
        return Kind::hostNotFound;
    case E::ConnectionRefusedError:
        return Kind::connectionRefused;
    case E::RemoteHostClosedError:
        return Kind::connectionLost;
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
        return Kind::temporaryNetworkFailure;
    case E::SslHandshakeFailedError:
        return Kind::tls;
    // Proxy failures stay apart from the direct ones: a proxy that times out gives proxy, not
    // timeout.
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return Kind::proxy;
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
        return Kind::redirect;
    case E::ProtocolUnknownError:
        return Kind::invalidRequest;
    // Qt also has codes for HTTP statuses, such as ContentNotFoundError for 404; these end up
    // here, as does a cancelled operation.
    default:
        return Kind::other;
    }
}

// Returns string literals, so the pointer stays valid for the whole run and must not be freed. The
// names do not change with the app language.
const char *NetworkError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::timeout: return "timeout";
    case Kind::hostNotFound: return "hostNotFound";
    case Kind::connectionRefused: return "connectionRefused";
    case Kind::connectionLost: return "connectionLost";
    case Kind::temporaryNetworkFailure: return "temporaryNetworkFailure";
    case Kind::tls: return "tls";
    case Kind::proxy: return "proxy";
    case Kind::redirect: return "redirect";
    case Kind::bodyTooLarge: return "bodyTooLarge";
    case Kind::invalidRequest: return "invalidRequest";
    case Kind::other: return "other";
    }
    return "other";
}

} // namespace halvern
