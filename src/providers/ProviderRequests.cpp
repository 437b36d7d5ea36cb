/*
 * Carries a provider's HTTP exchanges and reduces their failures to APIError or Cancelled, so
 * callers have one family of errors to handle. openStream and data await the transport, give
 * whatever it throws to rethrowMapped, then check the status; a failed status has its body
 * searched for a message. encodeBody prepares a request body on the worker pool. An opened stream
 * is read either as raw bytes or by readEventLines, which passes chunks through a line splitter
 * and an event reader into the caller's callback.
 */
#include "providers/ProviderRequests.h"

#include "platform/async/WorkerPool.h"
#include "platform/i18n/Localization.h"
#include "platform/json/OutsideJson.h"
#include "platform/log/Log.h"
#include "providers/JsonRead.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

namespace halvern::AIService {

QString errorMessageFrom(const QByteArray &body)
{
    // A body that is not JSON, such as an HTML page, becomes null here and so ends at the
    // localized text. An error body cut at errorBodyLimit takes the same way.
    const nlohmann::json value = OutsideJson::parse(body).value_or(nlohmann::json());
    if (value.is_object()) {
        // An empty string counts as absent, so a later field still gets its turn:
        // {"error":{"message":"","msg":"quota"}} gives "quota".
        const auto nonEmpty = [](std::optional<QString> s) { return s && !s->isEmpty() ? s : std::nullopt; };
        const nlohmann::json *error = json::object(value, "error");
        for (auto candidate : {error ? nonEmpty(json::text(*error, "message")) : std::nullopt,
                               error ? nonEmpty(json::text(*error, "msg")) : std::nullopt,
                               nonEmpty(json::text(value, "error")), nonEmpty(json::text(value, "message"))}) {
            if (candidate)
                return *candidate;
        }
    }
    return localized(QStringLiteral("api.error.unknownProvider"));
}

APIError mapTransportError(const NetworkError &error)
{
    using Kind = NetworkError::Kind;
    switch (error.kind()) {
    case Kind::timeout:
        return APIError(APIError::Case::timeout);
    case Kind::connectionLost:
    case Kind::temporaryNetworkFailure:
        return APIError(APIError::Case::offline);
    case Kind::hostNotFound:
    case Kind::connectionRefused:
    case Kind::proxy:
        return APIError(APIError::Case::cannotReachServer);
    case Kind::tls:
        return APIError(APIError::Case::secureConnectionFailed);
    case Kind::redirect:
    case Kind::bodyTooLarge:
    case Kind::invalidRequest:
    case Kind::other:
        break;
    }
    return APIError(APIError::Case::invalidResponse);
}

void rethrowMapped(std::exception_ptr failure)
{
    // An exception_ptr can only be examined by throwing it again. The handlers for Cancelled and
    // APIError must stand before the catch-all, or a cancelled request would be reported as
    // invalidResponse.
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled &) {
        throw;
    } catch (const APIError &) {
        throw;
    } catch (const NetworkError &e) {
        throw mapTransportError(e);
    } catch (...) {
        throw APIError(APIError::Case::invalidResponse);
    }
}

QCoro::Task<HttpStream> openStream(HttpRequest request, RequestContext context, CancelToken token)
{
    // Optional because it is filled inside the try block and used after it. rethrowMapped never
    // returns, so past the handler it holds a stream.
    std::optional<HttpStream> stream;
    try {
        stream.emplace(co_await Http::open(std::move(request), token));
    } catch (...) {
        rethrowMapped(std::current_exception());
    }
    // Recorded for every status: a failed answer is charged too.
    RequestIDSink::capture(context.requestIDs.get(), stream->headers());
    if (!stream->isSuccess()) {
        const int status = stream->status();
        // If the connection fails while this body is read, the mapped transport error is thrown
        // and the status is lost.
        const QByteArray head = co_await collectBytes(*stream, errorBodyLimit);
        throw APIError::httpError(status, errorMessageFrom(head));
    }
    co_return std::move(*stream);
}

QCoro::Task<QByteArray> data(HttpRequest request, CancelToken token)
{
    std::optional<HttpResponse> response;
    try {
        response.emplace(co_await Http::fetch(std::move(request), token));
    } catch (...) {
        rethrowMapped(std::current_exception());
    }
    if (!response->isSuccess())
        throw APIError::httpError(response->status, errorMessageFrom(response->body));
    co_return QByteArray(response->body);
}

nlohmann::json jsonObject(const QByteArray &data)
{
    std::optional<nlohmann::json> value = OutsideJson::parse(data);
    // Valid JSON that is an array or a bare value is refused too, so callers can look up members
    // without checking the type first.
    if (!value || !value->is_object())
        throw APIError(APIError::Case::invalidResponse);
    return std::move(*value);
}

QCoro::Task<QByteArray> encodeBody(nlohmann::json body)
{
    // The body is moved into the task, so the worker shares nothing with this coroutine. dump()
    // throws on invalid UTF-8; the task turns that into an empty result, and the error is thrown
    // only after the await.
    auto future = QtConcurrent::run(&workerPool(), [body = std::move(body)]() -> std::optional<QByteArray> {
        try {
            const std::string text = body.dump();
            return QByteArray(text.data(), qsizetype(text.size()));
        } catch (...) {
            return std::nullopt;
        }
    });
    const std::optional<QByteArray> bytes = co_await future;
    if (!bytes)
        throw APIError(APIError::Case::invalidResponse);
    co_return QByteArray(*bytes);
}

QCoro::Task<QByteArray> collectBytes(HttpStream &stream, qint64 limit)
{
    QByteArray bytes;
    // The limit is tested before a read, so the last chunk may overshoot it. With a limit of 16384
    // and chunks of 10000 bytes, two are read and the 20000 bytes are cut to 16384 below.
    while (bytes.size() < limit) {
        std::optional<QByteArray> chunk;
        try {
            chunk = co_await stream.nextChunk();
        } catch (...) {
            rethrowMapped(std::current_exception());
        }
        if (!chunk)
            co_return QByteArray(bytes);
        bytes += *chunk;
    }
    // Enough: the rest is not wanted, so the transfer stops here.
    stream.close();
    bytes.truncate(qsizetype(limit));
    co_return QByteArray(bytes);
}

namespace {

// Failures that mean the connection went away, as opposed to a stall, a refused certificate or
// a body over its limit.
bool isCutByPeer(const NetworkError &error)
{
    return error.kind() == NetworkError::Kind::connectionLost
        || error.kind() == NetworkError::Kind::temporaryNetworkFailure;
}

} // namespace

QCoro::Task<> readEventLines(HttpStream &stream, std::function<bool(const SSEEvent &)> onLine, size_t lineLimit)
{
    // The splitter outlives the single chunk because a chunk may end in the middle of a line; the
    // start of that line waits here for the rest.
    SSELineSplitter splitter;
    SSEEventReader reader;
    bool stopped = false;
    // One chunk can hold several lines. After onLine has given false, the flag keeps the remaining
    // ones from reaching it. onLine runs before the next read(), which would invalidate the
    // event's object.
    const auto handle = [&](std::string_view line) {
        if (!stopped)
            stopped = !onLine(reader.read(line));
    };
    while (!stopped) {
        std::optional<QByteArray> chunk;
        bool cut = false;
        try {
            chunk = co_await stream.nextChunk();
        } catch (const NetworkError &error) {
            // The answer's head arrived, so the machine is online: a connection lost now is the
            // server ending the stream early. The stream loops judge what arrived by their
            // early-end rules; an unfinished last line never arrived whole and is dropped.
            if (!isCutByPeer(error))
                rethrowMapped(std::current_exception());
            qCInfo(networkLog).noquote() << "Event stream cut before its end:" << error.detail();
            cut = true;
        } catch (...) {
            rethrowMapped(std::current_exception());
        }
        if (cut)
            break;
        // A regular end, unlike a cut, hands over a last line that has no line end.
        if (!chunk) {
            splitter.finish(handle);
            break;
        }
        splitter.feed(*chunk, handle);
        // Only the bytes of a line still without its end count here; complete lines were already
        // handed on by feed.
        if (splitter.pendingBytes() > lineLimit) {
            stream.close();
            throw APIError(APIError::Case::invalidResponse);
        }
    }
    // The caller has what it wanted while the server may still be sending, so the transfer is
    // ended here.
    if (stopped)
        stream.close();
}

QString usableAPIKey(const QString &key)
{
    // Trimming comes before the check, so a line break pasted after the key is forgiven while one
    // inside it is not: "abc\n" gives "abc", "a\nb" throws.
    const QString trimmed = key.trimmed();
    bool control = false;
    for (const QChar c : trimmed)
        control = control || c.category() == QChar::Other_Control;
    if (trimmed.isEmpty() || control)
        throw APIError(APIError::Case::missingAPIKey);
    return trimmed;
}

} // namespace halvern::AIService
