#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace halvern::AccountService {

// An account-route body: a flat JSON object whose values are all strings.
using StringBody = QMap<QString, QString>;

// What one account request sends. The method defaults to POST with a body and GET without;
// callers that send raw bytes (the refresh and sign-out posts send empty ones) say POST.
struct Request {
    QString path; // relative to the service's base URL, no leading "/"; may carry a query
    std::optional<QByteArray> method;
    std::optional<QString> token; // the access token, sent as "Authorization: Bearer …"
    std::optional<StringBody> body;
    std::optional<QByteArray> rawBody; // sent as it is, without a Content-Type, when no body is given
};

// Sends an account request ("api/…") to the service and reads the answer's envelope
// {"success","data","message"}. Returns "data" when "success" is the boolean true, whatever the
// HTTP status (an empty object when "data" is not one). Throws:
// - APIError invalidBaseURL when the path cannot be resolved against the base URL;
// - AccountError::message with the failure's description for transport failures, a time-out
//   included (no progress within the idle time), and for refusals with a status other than 401;
// - AccountError::unauthorized for a refusal with status 401;
// the text of a refusal is the envelope's non-empty "message", else "HTTP <status>".
// Cookies ride on the service's own cookie jar. Runs on the calling thread's event loop.
QCoro::Task<nlohmann::json> request(Request request);

// Longest wait for the next progress of an account request; 30 s, shortened by tests.
std::chrono::milliseconds requestIdleTimeout();
void setRequestIdleTimeout(std::chrono::milliseconds timeout);

// A query value percent-encoded strictly: everything but letters, digits and "-._~", so "+",
// "&", "=" and "@" arrive as typed rather than as a space or a separator.
QString strictQueryValue(const QString &value);

// The route resolved against the service's base URL; invalid when it cannot be.
QUrl routeURL(const QString &path);

} // namespace halvern::AccountService
