#pragma once

#include "model/account/RequestIDSink.h"
#include "platform/async/CancelToken.h"
#include "platform/net/HttpClient.h"
#include "providers/APIError.h"
#include "providers/SSEEventReader.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <limits>

// The requests of the provider client: every failure leaves here as an APIError or Cancelled.
namespace halvern::AIService {

// Error bodies are read up to this many bytes; a longer body is cut and no longer parses.
inline constexpr qint64 errorBodyLimit = 16384;

// The message to put into httpError: the error object's "message" or "msg", a string "error",
// or the top-level "message" (the first non-empty one); the unknown-provider text otherwise.
QString errorMessageFrom(const QByteArray &body);

// A transport failure as the error to throw: an APIError by the failure's kind.
APIError mapTransportError(const NetworkError &error);
// Rethrows a caught failure in the client's terms: Cancelled stays Cancelled, an APIError
// passes, a NetworkError is mapped, anything else is invalidResponse.
[[noreturn]] void rethrowMapped(std::exception_ptr failure);

// Opens a streamed request. The service request id of every response, whatever its status, is
// recorded into the context's collector. A non-2xx answer throws httpError with the message of
// at most the first 16384 bytes of its body; otherwise the open stream is returned.
QCoro::Task<HttpStream> openStream(HttpRequest request, RequestContext context = {}, CancelToken token = {});

// The whole body of a 2xx answer; httpError with the body's message otherwise. No request id
// is recorded.
QCoro::Task<QByteArray> data(HttpRequest request, CancelToken token = {});

// The data as a JSON object; invalidResponse for anything else.
nlohmann::json jsonObject(const QByteArray &data);

// A request body's JSON bytes, serialised off the main thread; invalidResponse when it cannot be
// written (text that is not valid UTF-8).
QCoro::Task<QByteArray> encodeBody(nlohmann::json body);

// The body's bytes until at least `limit` of them were read or the body ended (at most `limit`
// are kept); transport failures are mapped as by rethrowMapped.
QCoro::Task<QByteArray> collectBytes(HttpStream &stream, qint64 limit = std::numeric_limits<qint64>::max());

// Longest event line accepted (a whole base64 image fits); a longer one is invalidResponse
// rather than unbounded memory.
inline constexpr size_t eventLineLimit = size_t(32) * 1024 * 1024;

// Reads a streamed body's lines as they arrive and passes each read line to `onLine` until it
// gives false or the body ends (a last line without line end included). A connection lost
// after the head also ends the body, without its unfinished last line: the server cut the
// stream, which the caller's early-end rules judge. Other transport failures are mapped as by
// rethrowMapped; what `onLine` throws passes unchanged.
QCoro::Task<> readEventLines(HttpStream &stream, std::function<bool(const SSEEvent &)> onLine,
                             size_t lineLimit = eventLineLimit);

// The key to send: trimmed; missingAPIKey when it is blank or still holds control characters
// (which must never reach a header).
QString usableAPIKey(const QString &key);

} // namespace halvern::AIService
