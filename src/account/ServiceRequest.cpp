/*
 * Sends account requests and turns their answers into either data or an exception. request()
 * resolves the route, builds headers and body, adds the jar's cookies, sends, stores the cookies
 * that come back and leaves the verdict to readEnvelope. That verdict rests on the envelope's
 * "success" member; the HTTP status only shapes the error. routeURL is shared with callers that
 * send their own requests, such as the avatar download.
 */
#include "account/ServiceRequest.h"

#include "account/ServiceCookieJar.h"
#include "model/account/AccountError.h"
#include "model/account/AccountService.h"
#include "platform/log/Log.h"
#include "platform/net/HttpClient.h"
#include "providers/APIError.h"

#include <atomic>

namespace halvern::AccountService {

namespace {

// Atomic, so one thread can change it while another starts a request. A request reads it once, so
// a change does not affect those already sent.
std::atomic<qint64> idleTimeoutMs{30000};

// The failure text of an answer that is not a success: its non-empty "message", else the status.
QString failureText(const nlohmann::json &envelope, int status)
{
    const auto message = envelope.find("message");
    if (message != envelope.end() && message->is_string() && !message->get_ref<const std::string &>().empty())
        return QString::fromStdString(message->get<std::string>());
    return QStringLiteral("HTTP %1").arg(status);
}

// The envelope's data on success; throws the refusal otherwise. A body that is not a JSON
// object reads as an empty refusal, so its text is the status.
nlohmann::json readEnvelope(const HttpResponse &response)
{
    nlohmann::json envelope = response.json().value_or(nlohmann::json::object());
    if (!envelope.is_object())
        envelope = nlohmann::json::object();
    const auto success = envelope.find("success");
    // Only the boolean true passes. A status 200 with "success" set to 1 and no message is a
    // refusal with the text "HTTP 200".
    if (success != envelope.end() && success->is_boolean() && success->get<bool>()) {
        const auto data = envelope.find("data");
        return data != envelope.end() && data->is_object() ? *data : nlohmann::json::object();
    }
    const QString text = failureText(envelope, response.status);
    // Kept apart from other refusals because callers such as deleteAccount answer this kind by
    // renewing the token and sending again.
    if (response.status == 401)
        throw AccountError::unauthorized(text);
    throw AccountError::message(text);
}

} // namespace

std::chrono::milliseconds requestIdleTimeout()
{
    return std::chrono::milliseconds(idleTimeoutMs.load());
}

void setRequestIdleTimeout(std::chrono::milliseconds timeout)
{
    idleTimeoutMs = timeout.count();
}

QString strictQueryValue(const QString &value)
{
    // "a+b@c" becomes "a%2Bb%40c". The encoded form is pure ASCII, so reading it as Latin-1 loses
    // nothing.
    return QString::fromLatin1(value.toUtf8().toPercentEncoding());
}

QUrl routeURL(const QString &path)
{
    // A path with a scheme of its own is refused here, since resolved() would return it in place
    // of the base address.
    const QUrl relative(path, QUrl::StrictMode);
    if (!relative.isValid() || !relative.isRelative())
        return QUrl();
    // Resolution replaces whatever follows the last slash of the base path: "api/status" on "/v1/"
    // gives "/v1/api/status", but on "/v1" it gives "/api/status".
    const QUrl url = serviceBaseURL().resolved(relative);
    return url.isValid() && !url.isRelative() ? url : QUrl();
}

QCoro::Task<nlohmann::json> request(Request request)
{
    HttpRequest http;
    http.url = routeURL(request.path);
    if (!http.url.isValid())
        throw APIError(APIError::Case::invalidBaseURL);
    http.method = request.method.value_or(request.body ? QByteArray("POST") : QByteArray("GET"));
    http.idleTimeout = requestIdleTimeout();
    // Envelopes are small; a larger body is a failure, never a memory hog.
    http.maxBodyBytes = qint64(8) * 1024 * 1024;
    http.headers.set("Accept", "application/json");
    if (request.token)
        http.headers.set("Authorization", "Bearer " + request.token->toUtf8());
    // When both bodies are given, the string body wins and rawBody is ignored.
    if (request.body) {
        nlohmann::json object = nlohmann::json::object();
        for (auto it = request.body->cbegin(); it != request.body->cend(); ++it)
            object[it.key().toStdString()] = it.value().toStdString();
        http.headers.set("Content-Type", "application/json");
        http.body = QByteArray::fromStdString(object.dump());
    } else if (request.rawBody) {
        http.body = *request.rawBody;
    }
    ServiceCookieJar &jar = ServiceCookieJar::shared();
    if (const QByteArray cookies = jar.cookieHeaderFor(http.url); !cookies.isEmpty())
        http.headers.set("Cookie", cookies);

    // Copied because http is moved into the fetch, while the log line and the cookie storage still
    // need these.
    const QUrl url = http.url;
    const QByteArray method = http.method;
    HttpResponse response;
    try {
        response = co_await Http::fetch(std::move(http));
    } catch (const NetworkError &error) {
        // Logs the method, the URL as urlForLog gives it and the kind of error, but not the token
        // or the body.
        qCInfo(networkLog).noquote() << "Service request" << method << urlForLog(url) << "failed:"
                                     << NetworkError::kindName(error.kind());
        throw AccountError::message(error.localizedDescription());
    }
    // Cookies set by refusals count too (a sign-out answer may delete one).
    jar.storeFromAnswer(response.headers.values("Set-Cookie"), response.url.isValid() ? response.url : url);
    // Has to follow the cookie storage, because it throws on a refusal.
    co_return readEnvelope(response);
}

} // namespace halvern::AccountService
