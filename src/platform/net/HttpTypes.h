#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace halvern {

// Header fields in the order given. Names compare case-insensitively; a name may appear
// more than once. Received fields that the peer repeated arrive as one comma-joined value,
// except Set-Cookie, which keeps one entry per cookie.
class HttpHeaders {
public:
    using Field = QPair<QByteArray, QByteArray>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);

    // Adds a field, keeping any earlier ones of the same name.
    void add(const QByteArray &name, const QByteArray &value);
    // Replaces every field of that name by one.
    void set(const QByteArray &name, const QByteArray &value);
    void remove(const QByteArray &name);

    bool contains(const QByteArray &name) const;
    // The value of `name`, several fields joined with ", "; nothing when absent.
    std::optional<QByteArray> value(const QByteArray &name) const;
    QString text(const QByteArray &name) const; // value as UTF-8 text, empty when absent
    QList<QByteArray> values(const QByteArray &name) const;

    const QList<Field> &fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.isEmpty(); }
    qsizetype size() const { return m_fields.size(); }

    // True for fields that carry credentials (authorisation, API keys, tokens, cookies).
    static bool isSensitive(const QByteArray &name);
    // "Name: value" lines for logs, values of sensitive fields replaced by "<redacted>".
    QString redacted() const;

private:
    QList<Field> m_fields;
};

enum class RedirectPolicy {
    // Follow redirects that keep the scheme as safe (https never to http).
    followSafe,
    // Follow only redirects to the same scheme, host and port.
    sameOrigin,
    // Never follow: a 3xx answer is delivered as it is, so the caller can check each hop.
    none,
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Longest wait without any progress (head, body bytes, upload); 0 waits for ever.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    RedirectPolicy redirects = RedirectPolicy::followSafe;
    int maxRedirects = 10;
    // Largest body a whole-body read accepts; more is a bodyTooLarge error.
    qint64 maxBodyBytes = qint64(256) * 1024 * 1024;
    // For a request sent to an address checked beforehand (the URL's host is that address):
    // the name the TLS server name and the certificate check use instead. HTTP/2 is then off,
    // since it would name the address instead of the Host field.
    QString tlsPeerName;

    HttpRequest() = default;
    HttpRequest(QByteArray method, QUrl url) : method(std::move(method)), url(std::move(url)) {}

    // Sends `value` as the UTF-8 JSON body with the JSON content type; asks for JSON back
    // unless an Accept field is already set.
    HttpRequest &setJsonBody(const nlohmann::json &value);
};

// A whole answer. 4xx and 5xx answers are answers too: check `status`.
struct HttpResponse {
    int status = 0;
    QByteArray reasonPhrase;
    HttpHeaders headers;
    QUrl url; // after redirects
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    // The body parsed as JSON; nothing when it is not JSON.
    std::optional<nlohmann::json> json() const;
};

// The URL without query, fragment and user information, for logs and error texts.
QString urlForLog(const QUrl &url);

} // namespace halvern
