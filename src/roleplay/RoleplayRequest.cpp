/*
 * Builds the service's HTTP calls, runs them and turns transport failures and error statuses into
 * exceptions. A call starts in frameRequest, which resolves the path through routeURL and sets the
 * shared headers; send, openTransfer or imageData then runs it and passes failures to
 * mapTransportError. request and imageData also raise error() for a non-success status, while
 * openTransfer leaves the status to its caller. Text from outside has to go through idSegment,
 * pathSegment or queryValue first, because routeURL joins the path as it stands.
 */
#include "roleplay/RoleplayAPI.h"
#include "roleplay/RoleplayFrame.h"

#include "model/account/AccountError.h"
#include "model/account/AccountService.h"
#include "platform/i18n/Localization.h"
#include "platform/net/HttpClient.h"
#include "providers/APIError.h"
#include "providers/HttpStatusText.h"

namespace halvern::RoleplayAPI {

namespace {
// A JSON answer larger than this is no answer of the service; reading stops there.
constexpr qint64 maxJSONAnswerBytes = qint64(32) * 1024 * 1024;
} // namespace

QString InvalidIDError::localizedDescription() const
{
    return localized(QStringLiteral("roleplay.error.invalidId"));
}

QString PictureTooLargeError::localizedDescription() const
{
    return localized(QStringLiteral("roleplay.portrait.error.tooLarge"));
}

// The static is built on the first call and handed out by mutable reference, so a change affects
// requests built afterwards; one already built keeps the value copied into it.
Timeouts &timeouts()
{
    static Timeouts values;
    return values;
}

Limits &limits()
{
    static Limits values;
    return values;
}

QUrl routeURL(const QString &path)
{
    const QUrl base = AccountService::serviceBaseURL();
    QString text = base.toString(QUrl::FullyEncoded);
    // With the slash added, a base path of "/app" and one of "/app/" both lead to
    // "/app/workspace/api/...".
    if (!text.endsWith(u'/'))
        text += u'/';
    // Strict mode makes the URL invalid when the path holds, say, a percent sign without two hex
    // digits; the tolerant mode would repair it silently.
    const QUrl url(text + QStringLiteral("workspace/api/") + path, QUrl::StrictMode);
    // A relative or hostless URL can still count as valid for QUrl, hence the separate tests
    // before a token is attached to the request.
    if (!base.isValid() || !url.isValid() || url.isRelative() || url.host().isEmpty())
        throw APIError(APIError::Case::invalidBaseURL);
    return url;
}

HttpRequest frameRequest(const QString &path, const QByteArray &method, const QString &token,
                         std::chrono::milliseconds timeout, const QByteArray &accept)
{
    HttpRequest http(method, routeURL(path));
    http.idleTimeout = timeout;
    http.headers.set("Accept", accept);
    http.headers.set("Authorization", "Bearer " + token.toUtf8());
    http.headers.set("X-Halvern-Lang", currentLanguageCode().toUtf8());
    return http;
}

// Body and Content-Type are set together, so a request without a body carries no Content-Type.
void setJSONBody(HttpRequest &http, const JSONObject &body)
{
    http.body = RoleplayJSON::encode(body);
    http.headers.set("Content-Type", "application/json");
}

// Returns the exception instead of throwing it. The message is the body's "error" string or,
// without one, the standard text for the status. A 401 becomes an AccountError and drops the
// "code"; other statuses keep both status and code in a ServerError.
std::exception_ptr error(int status, const JSONObject &body)
{
    const QString message = jsonOptionalString("error", body).value_or(httpStatusText(status));
    if (status == 401)
        return std::make_exception_ptr(AccountError::unauthorized(message));
    return std::make_exception_ptr(ServerError(message, status, jsonOptionalString("code", body)));
}

// An exception_ptr can't be inspected directly, so it is rethrown here to match on its type. The
// pointer must not be null. Failures without a mapping come back as the same pointer, with their
// original type.
std::exception_ptr mapTransportError(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkError &network) {
        using Kind = NetworkError::Kind;
        switch (network.kind()) {
        case Kind::timeout:
            return std::make_exception_ptr(APIError(APIError::Case::timeout));
        case Kind::connectionLost:
        case Kind::temporaryNetworkFailure:
            return std::make_exception_ptr(APIError(APIError::Case::offline));
        case Kind::hostNotFound:
        case Kind::connectionRefused:
            return std::make_exception_ptr(APIError(APIError::Case::cannotReachServer));
        // An oversized answer counts as an invalid one here. imageData handles this kind itself
        // before calling, because a picture has its own error for it.
        case Kind::bodyTooLarge:
            return std::make_exception_ptr(APIError(APIError::Case::invalidResponse));
        default:
            return failure;
        }
    } catch (...) {
        return failure;
    }
}

// Escapes the UTF-8 bytes of the text except those in allowed and not in removing. With "&" in
// removing, "a&b" becomes "a%26b" even if allowed lists the ampersand.
QString percentEncode(const QString &text, const QByteArray &allowed, const QByteArray &removing)
{
    QByteArray kept;
    for (const char c : allowed)
        if (!removing.contains(c))
            kept.append(c);
    // toPercentEncoding always keeps the unreserved letters, digits and "-._~".
    return QString::fromLatin1(QUrl::toPercentEncoding(text, kept));
}

// Escaping the slash keeps the text within one segment: "a/b" becomes "a%2Fb".
QString pathSegment(const QString &text)
{
    return percentEncode(text, pathCharacters, "/");
}

QString idSegment(const QString &id)
{
    // An empty id would turn "roles/<id>" into the path of the collection. Dots are never escaped,
    // so "." and ".." would remain dot segments, which URL resolution can collapse into a
    // different route.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw InvalidIDError(id);
    return pathSegment(id);
}

QString queryValue(const QString &text)
{
    // Unescaped, "&" would start another item, "#" would end the query, and "+" is commonly read
    // as a space.
    return percentEncode(text, queryCharacters, "&=+?#");
}

JSONObject requiredObject(const JSONObject &answer, const char *key)
{
    const auto it = answer.find(key);
    if (it == answer.end() || !it->is_object())
        throw APIError(APIError::Case::invalidResponse);
    return *it;
}

// Cancellation leaves unchanged so callers can tell it from a failure; its handler has to stand
// before the catch-all, which would otherwise map it too. A non-success status is not an error at
// this level.
QCoro::Task<HttpResponse> send(HttpRequest http, qint64 maxBytes, CancelToken cancel)
{
    http.maxBodyBytes = maxBytes;
    std::exception_ptr failure;
    try {
        co_return co_await Http::fetch(std::move(http), cancel);
    } catch (const Cancelled &) {
        throw;
    } catch (...) {
        failure = mapTransportError(std::current_exception());
    }
    std::rethrow_exception(failure);
}

// Sets no body limit, unlike send; the caller bounds what it reads from the stream and checks its
// status.
QCoro::Task<HttpStream> openTransfer(HttpRequest http, CancelToken cancel)
{
    std::exception_ptr failure;
    try {
        co_return co_await Http::open(std::move(http), cancel);
    } catch (const Cancelled &) {
        throw;
    } catch (...) {
        failure = mapTransportError(std::current_exception());
    }
    std::rethrow_exception(failure);
}

QCoro::Task<JSONObject> request(QString path, QByteArray method, std::optional<JSONObject> body, QString token,
                                CancelToken cancel)
{
    HttpRequest http = frameRequest(path, method, token, timeouts().json, "application/json");
    if (body)
        setJSONBody(http, *body);
    const HttpResponse response = co_await send(std::move(http), maxJSONAnswerBytes, cancel);
    // Decoding comes before the status check because a failed call carries its message and code in
    // the same JSON object.
    JSONObject answer = RoleplayJSON::decodeObject(response.body);
    if (!response.isSuccess())
        std::rethrow_exception(error(response.status, answer));
    co_return answer;
}

QCoro::Task<ImageData> imageData(QString path, QString token, CancelToken cancel)
{
    HttpRequest http = frameRequest(path, "GET", token, timeouts().image, "image/*");
    http.maxBodyBytes = limits().imageBytes;
    std::optional<HttpResponse> answer;
    std::exception_ptr failure;
    try {
        // Fetches directly instead of through send, which would already have turned bodyTooLarge
        // into a general invalid response and lost the reason for PictureTooLargeError.
        answer.emplace(co_await Http::fetch(std::move(http), cancel));
    } catch (const Cancelled &) {
        throw;
    } catch (const NetworkError &network) {
        failure = network.kind() == NetworkError::Kind::bodyTooLarge ? std::make_exception_ptr(PictureTooLargeError())
                                                                      : mapTransportError(std::current_exception());
    } catch (...) {
        failure = mapTransportError(std::current_exception());
    }
    if (failure)
        std::rethrow_exception(failure);
    const HttpResponse &response = *answer;
    // A failed picture call is read as JSON despite the image Accept header, so the service's own
    // error message still reaches the caller.
    if (!response.isSuccess())
        std::rethrow_exception(error(response.status, RoleplayJSON::decodeObject(response.body)));
    co_return ImageData{response.body, response.headers.value("Content-Type")};
}

} // namespace halvern::RoleplayAPI
