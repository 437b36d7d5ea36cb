/*
 * Carries out the calls to the service's workspace routes for media generation and chat models.
 * Each call builds a path, workspaceRequest() adds the limits and headers, and send() checks the
 * key, runs the transfer and throws unless a success status came back. send() hands back a JSON
 * object in every case, so callers look up members directly and decide themselves what a missing
 * one means. submit() returns a job's id, which fetchGeneration() takes to read the state of that
 * job. The timeout override is the one piece of shared mutable state.
 */
#include "providers/GenerationClient.h"

#include "model/account/AccountService.h"
#include "platform/i18n/Localization.h"
#include "platform/net/HttpClient.h"
#include "providers/APIError.h"
#include "providers/HttpStatusText.h"
#include "providers/ProviderRequests.h"
#include "providers/ServiceNumbers.h"

#include <algorithm>
#include <atomic>

namespace halvern::CorvinaGeneration {

namespace {

using json = nlohmann::json;

// A negative value means no override, so 0 is a real one. It is atomic because it may be set while
// another thread is building a request.
std::atomic<qint64> timeoutOverrideMs{-1};

// Replies of the media routes are small JSON documents; a larger body is a failure.
constexpr qint64 replyLimit = qint64(16) * 1024 * 1024;

// A transport failure in the client's terms: the waits and the reachability of the service are
// APIError cases; anything else passes as it came.
[[noreturn]] void rethrowTransport(const NetworkError &error)
{
    using Kind = NetworkError::Kind;
    switch (error.kind()) {
    case Kind::timeout:
        throw APIError(APIError::Case::timeout);
    case Kind::connectionLost:
    case Kind::temporaryNetworkFailure:
        throw APIError(APIError::Case::offline);
    case Kind::hostNotFound:
    case Kind::connectionRefused:
        throw APIError(APIError::Case::cannotReachServer);
    default:
        throw error;
    }
}

// The reply's "error" when it is a string (an empty one too), else the status's phrase.
QString failureMessage(const json &reply, int status)
{
    const auto it = reply.find("error");
    if (it != reply.end() && it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return httpStatusText(status);
}

// A query value encoded as one item: everything but the unreserved characters.
QByteArray queryValue(const QString &value)
{
    // An "&" or "=" in a value cannot begin a new query item this way: "a&b" becomes "a%26b".
    return value.toUtf8().toPercentEncoding();
}

// A JSON id (string or number) as text; nothing for other types.
std::optional<QString> idText(const json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number())
        return ServiceNumbers::numberText(value);
    return std::nullopt;
}

} // namespace

std::chrono::milliseconds idleTimeout(Call call)
{
    if (const qint64 forced = timeoutOverrideMs.load(); forced >= 0)
        return std::chrono::milliseconds(forced);
    using std::chrono::seconds;
    // With no default label, compilers can warn about a Call value that has no case; the return
    // after the switch covers values outside the enum.
    switch (call) {
    case Call::catalogue:
    case Call::models:
    case Call::record: return seconds(30);
    case Call::upload: return seconds(120);
    case Call::submit: return seconds(60);
    case Call::download: return seconds(300);
    }
    return seconds(30);
}

void setIdleTimeoutOverride(std::optional<std::chrono::milliseconds> timeout)
{
    // An empty argument brings back the separate timeouts of the calls. A negative duration has
    // the same effect, since idleTimeout() ignores it.
    timeoutOverrideMs = timeout ? timeout->count() : -1;
}

// The path is resolved as a relative reference: "workspace/..." goes after the last slash of the
// base's path, so a base path without a closing slash loses its last segment. A path with a scheme
// of its own throws, as does a result without a host.
QUrl url(const QString &path)
{
    const QUrl relative(path, QUrl::StrictMode);
    if (relative.isValid() && relative.isRelative()) {
        const QUrl resolved = AccountService::serviceBaseURL().resolved(relative);
        if (resolved.isValid() && !resolved.isRelative() && !resolved.host().isEmpty())
            return resolved;
    }
    throw APIError(APIError::Case::invalidBaseURL);
}

HttpRequest workspaceRequest(QByteArray method, const QString &path, const QString &key, Call call)
{
    HttpRequest request(std::move(method), url(path));
    request.idleTimeout = idleTimeout(call);
    request.maxBodyBytes = replyLimit;
    request.headers.set("Accept", "application/json");
    const QString trimmed = key.trimmed();
    // Trimming comes first, so a line break at the end of a key does not count. A control
    // character inside it leaves the header out, and send() then reports the key as missing.
    const bool control = std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
    if (!trimmed.isEmpty() && !control)
        request.headers.set("X-Model-Key", trimmed.toUtf8());
    request.headers.set("X-Halvern-Lang", currentLanguageCode().toUtf8());
    return request;
}

QCoro::Task<json> send(HttpRequest request, CancelToken token)
{
    // Relies on workspaceRequest() leaving the header out for an unusable key, so a request built
    // in another way must set it too. Nothing has been sent at this point.
    if (request.headers.value("X-Model-Key").value_or(QByteArray()).isEmpty())
        throw APIError(APIError::Case::missingAPIKey);
    HttpResponse response;
    try {
        response = co_await Http::fetch(std::move(request), token);
    } catch (const NetworkError &error) {
        // Does not return, so the code below runs only with a response.
        rethrowTransport(error);
    }
    // Done before the status is examined, because failureMessage() looks into the reply of a
    // failed call too. A successful reply with an unusable body reaches the caller as an empty
    // object: parseModels() throws on it, parseCatalog() returns an empty catalogue.
    json reply = response.json().value_or(json::object());
    if (!reply.is_object())
        reply = json::object();
    // A status of 0 or less is no HTTP answer, so it is singled out before the next test could
    // report it as an HTTP error.
    if (response.status <= 0)
        throw APIError(APIError::Case::invalidResponse);
    if (!response.isSuccess())
        throw APIError::httpError(response.status, failureMessage(reply, response.status));
    co_return reply;
}

// The arguments are taken by value, as in the other coroutines here, because they must survive a
// suspension during which the caller's own strings may be gone.
QCoro::Task<json> get(QString path, QString key, Call call, CancelToken token)
{
    HttpRequest request = workspaceRequest("GET", path, key, call);
    json reply = co_await send(std::move(request), token);
    co_return reply;
}

QCoro::Task<Catalog> fetchCatalog(QString key, CancelToken token)
{
    const QString path = QStringLiteral("workspace/api/generate/models");
    const json reply = co_await get(path, key, Call::catalogue, token);
    co_return parseCatalog(reply);
}

QCoro::Task<ModelList> fetchModels(QString key, CancelToken token)
{
    const QString path = QStringLiteral("workspace/api/models");
    const json reply = co_await get(path, key, Call::models, token);
    co_return parseModels(reply);
}

QCoro::Task<QString> upload(QByteArray data, QString name, QString kind, QString key, CancelToken token)
{
    // Both values go in with a single arg() call. Chained calls would search the inserted text for
    // place markers as well, and an encoded "%20" looks like one.
    const QString path = QStringLiteral("workspace/api/generate/upload?kind=%1&name=%2")
                             .arg(QString::fromLatin1(queryValue(kind)), QString::fromLatin1(queryValue(name)));
    HttpRequest request = workspaceRequest("POST", path, key, Call::upload);
    request.headers.set("Content-Type", "application/octet-stream");
    request.body = std::move(data);
    const json reply = co_await send(std::move(request), token);
    const auto attachment = reply.find("attachment");
    if (attachment != reply.end() && attachment->is_object()) {
        const auto id = attachment->find("id");
        // The id may be text or a number here, while submit() accepts only text. An empty id falls
        // through to invalidResponse.
        if (id != attachment->end())
            if (const auto text = idText(*id); text && !text->isEmpty())
                co_return *text;
    }
    throw APIError(APIError::Case::invalidResponse);
}

QByteArray submitBody(const Mode &mode, const QString &prompt, const json &params, const References &refs)
{
    // Each inner pair starts with a string, which is why the library builds an object from this
    // list and not an array of arrays.
    json body = {{"kind", mode.group.toStdString()},
                 {"model", mode.model.toStdString()},
                 {"prompt", prompt.toStdString()},
                 {"params", params}};
    // "refs" is absent when there are no references at all, but a slot with an empty list still
    // sends an empty array. A slot "image" with ids "a" and "b" gives {"image":["a","b"]}.
    if (!refs.isEmpty()) {
        json slotIds = json::object();
        for (auto it = refs.cbegin(); it != refs.cend(); ++it) {
            json ids = json::array();
            for (const QString &id : it.value())
                ids.push_back(id.toStdString());
            slotIds[it.key().toStdString()] = std::move(ids);
        }
        body["refs"] = std::move(slotIds);
    }
    // dump() throws when a string is not valid UTF-8, which `params` may bring in from the caller.
    try {
        return QByteArray::fromStdString(body.dump());
    } catch (const json::exception &) {
        throw APIError(APIError::Case::invalidResponse);
    }
}

QCoro::Task<QString> submit(Mode mode, QString prompt, json params, References refs, QString key, CancelToken token)
{
    const QByteArray body = submitBody(mode, prompt, params, refs);
    HttpRequest request = workspaceRequest("POST", QStringLiteral("workspace/api/generate/submit"), key, Call::submit);
    request.headers.set("Content-Type", "application/json");
    request.body = body;
    const json reply = co_await send(std::move(request), token);
    const auto generation = reply.find("generation");
    if (generation != reply.end() && generation->is_object()) {
        const auto id = generation->find("id");
        if (id != generation->end() && id->is_string() && !id->get_ref<const std::string &>().empty())
            co_return QString::fromStdString(id->get<std::string>());
    }
    throw APIError(APIError::Case::invalidResponse);
}

QString recordPath(const QString &id)
{
    // The listed characters stay as they are, the slash included, while "?" and "#" are encoded
    // and cannot start a query or fragment: "a/b c?" becomes "a/b%20c%3F".
    const QByteArray encoded = id.toUtf8().toPercentEncoding("!$&'()*+,;=:@/");
    return QStringLiteral("workspace/api/generate/record/") + QString::fromLatin1(encoded);
}

QCoro::Task<Generation> fetchGeneration(QString id, QString key, CancelToken token)
{
    const QString path = recordPath(id);
    const json reply = co_await get(path, key, Call::record, token);
    const auto generation = reply.find("generation");
    if (generation == reply.end() || !generation->is_object())
        throw APIError(APIError::Case::invalidResponse);
    const auto text = [&](const char *name) -> std::optional<QString> {
        const auto it = generation->find(name);
        if (it == generation->end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    Generation record;
    // A record without an id keeps the one that was asked for, so the caller can still match it to
    // its job.
    record.id = text("id").value_or(id);
    record.status = text("status").value_or(QStringLiteral("processing"));
    record.error = text("error");
    if (const auto results = generation->find("results"); results != generation->end() && results->is_array()) {
        QStringList list;
        // One result that is not a string discards the whole list: ["a", null] leaves results
        // empty instead of holding "a". The record itself is still returned.
        bool allText = true;
        for (const json &result : *results) {
            allText = allText && result.is_string();
            if (result.is_string())
                list.append(QString::fromStdString(result.get<std::string>()));
        }
        if (allText)
            record.results = list;
    }
    co_return record;
}

// An unusable address gives no value instead of an exception, unlike url(), so one bad result need
// not end the handling of the others.
std::optional<QUrl> resultURL(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    QUrl address(text, QUrl::StrictMode);
    if (!address.isValid())
        return std::nullopt;
    // A relative address such as "files/a.png" is completed from the service's base address, and
    // the outcome still has to pass the scheme and host test below.
    if (address.isRelative()) {
        address = AccountService::serviceBaseURL().resolved(address);
        if (!address.isValid() || address.isRelative())
            return std::nullopt;
    }
    // Only the web's schemes: a file, qrc or data address is never fetched nor stored.
    const QString scheme = address.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || address.host().isEmpty())
        return std::nullopt;
    return address;
}

} // namespace halvern::CorvinaGeneration
