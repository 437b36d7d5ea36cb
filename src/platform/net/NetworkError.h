#pragma once

#include "platform/errors/LocalizedError.h"

#include <QNetworkReply>
#include <QString>

namespace halvern {

// A request that did not produce a usable answer. HTTP error statuses are answers, never
// this error; a stop through a CancelToken is Cancelled, never this error.
class NetworkError : public LocalizedError {
public:
    enum class Kind {
        timeout,                 // no progress within the idle timeout, or the socket timed out
        hostNotFound,            // name resolution failed
        connectionRefused,       // nothing listens at the address
        connectionLost,          // the peer closed the connection before the answer was complete
        temporaryNetworkFailure, // the network is down or unavailable
        tls,                     // the secure connection could not be set up
        proxy,                   // the proxy refused, closed or could not be found
        redirect,                // too many redirects, or one the redirect policy forbids
        bodyTooLarge,            // the body exceeds the byte limit of the read
        invalidRequest,          // not an http(s) URL, or a malformed method or header field
        other,
    };

    NetworkError(Kind kind, QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError,
                 QString detail = {});

    Kind kind() const { return m_kind; }
    // Qt's code and text for the failure (the text has no query strings or credentials).
    QNetworkReply::NetworkError code() const { return m_code; }
    QString detail() const { return m_detail; }

    QString localizedDescription() const override;

    // The kind a Qt network error belongs to.
    static Kind kindFor(QNetworkReply::NetworkError code);
    static const char *kindName(Kind kind);

private:
    Kind m_kind;
    QNetworkReply::NetworkError m_code;
    QString m_detail;
};

} // namespace halvern
